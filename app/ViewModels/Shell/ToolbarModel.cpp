/*
 * Gathers the state of the model, the wiring manager and the refresh into one observer list, and
 * answers each getter from them at the time of the call. Only the popover flag is kept here.
 * Clicks are passed on to the object that owns the state.
 */
#include "ViewModels/Shell/ToolbarModel.hpp"

#include "Managers/Wiring/WiringManager.hpp"
#include "ViewModels/Shell/RefreshAll.hpp"

namespace varno {

ToolbarModel::ToolbarModel(AppModel& model, WiringManager& wiring, RefreshAll& refresh)
    : model_(model), wiring_(wiring), refresh_(refresh) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    // The section decides the title and whether the toggle shows; inspectorVisible decides its
    // tooltip. Other properties change nothing here.
    if (property == AppModel::Property::currentSection ||
        property == AppModel::Property::inspectorVisible) {
      observers_.notify();
    }
  });
  wiringToken_ = wiring_.addStatusesObserver([this] { observers_.notify(); });
  refreshToken_ = refresh_.addObserver([this] { observers_.notify(); });
}

ToolbarModel::~ToolbarModel() {
  model_.removeObserver(modelToken_);
  wiring_.removeStatusesObserver(wiringToken_);
  refresh_.removeObserver(refreshToken_);
}

std::string ToolbarModel::sectionTitle() const {
  return std::string(title(model_.currentSection()));
}

ToolbarModel::Pill ToolbarModel::pill() const {
  const auto wired = wiring_.wiredCount();
  const auto total = std::to_string(wiring_.profiles().size());
  const bool any = wired > 0;
  // With 3 of 7 wired this gives "3/7 wired" in accent with fill 0.16; with 0 it is secondary with
  // fill 0.12. The outline is 0.28 either way.
  return {std::to_string(wired) + "/" + total + " wired",
          std::to_string(wired) + " of " + total + " wired",
          any ? ShellTint::accent : ShellTint::secondary, any ? 0.16 : 0.12, 0.28};
}

bool ToolbarModel::showsSpinner() const { return refresh_.isRefreshing(); }

bool ToolbarModel::showsInspectorToggle() const { return hasInspector(model_.currentSection()); }

std::string ToolbarModel::inspectorToggleTooltip() const {
  return model_.inspectorVisible() ? "Hide inspector" : "Show inspector";
}

void ToolbarModel::setShowWiringPopover(bool shown) {
  if (showWiringPopover_ == shown) return;
  showWiringPopover_ = shown;
  observers_.notify();
}

void ToolbarModel::pillAppeared() { wiring_.detect(); }

void ToolbarModel::clickRefresh() {
  if (refreshEnabled()) refresh_.refresh();
}

// Needs no notify of its own: the model's inspectorVisible change comes back through the
// constructor's observer.
void ToolbarModel::toggleInspector() { model_.setInspectorVisible(!model_.inspectorVisible()); }

}  // namespace varno
