/*
 * Runs the launch steps in a fixed order, with the folders laid out before they are filled. A
 * failed updater start or scaffold is logged and the next step still runs.
 */
#include "Managers/Home/StartupSequence.hpp"

#include <exception>
#include <string>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/VaultFeature.hpp"

namespace varno {
namespace {

// Calling an empty std::function would throw, so an unset step is skipped.
void runIfSet(const std::function<void()>& step) {
  if (step) step();
}

}  // namespace

void StartupSequence::run() {
  if (updater) {
    try {
      updater->start();
    } catch (const std::exception& error) {
      appLog(std::string(UpdaterController::notStartedLine) + error.what());
    }
  }
  try {
    directories.scaffoldDirectoriesIfNeeded();
  } catch (const std::exception& error) {
    appLog(std::string("Failed to scaffold .agent directory: ") + error.what());
  }
  directories.ensureNativeRouterInstalled();
  directories.ensureVarnoCLIInstalled();
  directories.ensureVarnoManagementMCPRegistered();
  runIfSet(startWatcher);
  runIfSet(migrateLegacyRouterKeys);
  runIfSet(migrateLegacyPluginDir);
  directories.ensureBuiltInRules();
  directories.ensureBuiltInHelpDocsInstalled();
  directories.ensureBuiltInSkills();
  runIfSet(regenerateMirror);
  registerLoginItemOnce(defaults, loginItem);
}

void StartupSequence::registerLoginItemOnce(UserDefaults& defaults, LoginItem& loginItem) {
  // An unset key counts as not onboarded. Returning before the second flag is written lets a later
  // call still register.
  if (!defaults.boolean(VaultFeature::didOnboardKey).value_or(false)) return;
  if (defaults.boolean(didInitLoginItemKey).value_or(false)) return;
  try {
    loginItem.registerItem();
  } catch (const std::exception&) {
    // Registration is tried once; the settings pane offers it again.
  }
  // Also set after a failed attempt, so later launches do not try again.
  defaults.setBoolean(didInitLoginItemKey, true);
}

}  // namespace varno
