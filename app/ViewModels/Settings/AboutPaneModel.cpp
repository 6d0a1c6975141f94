/*
 * Joins the build's version text with an updater that may be null, so every call made on the
 * updater here is guarded by a null test. autoCheck_ is read once at construction; after that only
 * setAutoCheck changes it.
 */
#include "ViewModels/Settings/AboutPaneModel.hpp"

#include "Managers/Updates/UpdaterController.hpp"

namespace varno {
namespace {

std::string aboutPaneShown(const std::string& value) {
  return value.empty() ? std::string("\u2014") : value;
}

}  // namespace

AboutPaneModel::AboutPaneModel(UpdaterController* updater, std::string version, std::string build)
    : updater_(updater),
      version_(std::move(version)),
      build_(std::move(build)),
      autoCheck_(updater && updater->automaticallyChecksForUpdates()) {
  if (updater_) canCheckToken_ = updater_->addCanCheckObserver([this] { observers_.notify(); });
}

AboutPaneModel::~AboutPaneModel() {
  // The updater's callback captures this, so it is removed before the model goes; a non-null
  // updater must outlive the pane.
  if (updater_) updater_->removeCanCheckObserver(canCheckToken_);
}

std::string AboutPaneModel::versionLine() const {
  return "Version " + aboutPaneShown(version_) + " (" + aboutPaneShown(build_) + ")";
}

void AboutPaneModel::setAutoCheck(bool on) {
  if (!updater_ || on == autoCheck_) return;
  autoCheck_ = on;
  updater_->setAutomaticallyChecksForUpdates(on);
  observers_.notify();
}

UpdateCommand AboutPaneModel::checkCommand() const { return UpdateCommand::menu(updater_); }

void AboutPaneModel::checkForUpdates() {
  if (updater_) updater_->checkForUpdates();
}

}  // namespace varno
