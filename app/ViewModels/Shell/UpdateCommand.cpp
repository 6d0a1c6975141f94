/*
 * A null or unstarted updater gives false with the noFeedHelp text; once started, menu follows
 * canCheckForUpdates() while panel gives true regardless.
 */
#include "ViewModels/Shell/UpdateCommand.hpp"

#include "Managers/Updates/UpdaterController.hpp"

namespace varno {

UpdateCommand UpdateCommand::menu(const UpdaterController* updater) {
  if (!updater || !updater->isStarted()) return {false, std::string(noFeedHelp)};
  return {updater->canCheckForUpdates(), {}};
}

UpdateCommand UpdateCommand::panel(const UpdaterController* updater) {
  if (!updater || !updater->isStarted()) return {false, std::string(noFeedHelp)};
  return {true, {}};
}

}  // namespace varno
