/*
 * Converts the stored icon setting to an enum and back, works out which artwork it means under the
 * current colour scheme, and steps the icon's turn when that answer changes. The turn runs as two
 * delayed dispatcher callbacks, with observers told after each step that changes the state.
 */
#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

// These strings are what setAppIconChoice stores. "light" and "dark" must match the literals in
// appIconChoiceFromStored, while "auto" is read back through its fallback.
std::string_view rawValue(AppIconChoice choice) {
  switch (choice) {
    case AppIconChoice::automatic: return "auto";
    case AppIconChoice::light: return "light";
    case AppIconChoice::dark: return "dark";
  }
  return "auto";
}

std::string_view label(AppIconChoice choice) {
  switch (choice) {
    case AppIconChoice::automatic: return "System";
    case AppIconChoice::light: return "Light";
    case AppIconChoice::dark: return "Dark";
  }
  return "System";
}

AppIconChoice appIconChoiceFromStored(const std::optional<std::string>& stored) {
  if (stored == "light") return AppIconChoice::light;
  if (stored == "dark") return AppIconChoice::dark;
  return AppIconChoice::automatic;
}

AppIconChoice currentAppIconChoice(const UserDefaults& defaults) {
  return appIconChoiceFromStored(defaults.string(appIconChoiceKey));
}

void setAppIconChoice(UserDefaults& defaults, AppIconChoice choice) {
  defaults.setString(appIconChoiceKey, std::string(rawValue(choice)));
}

bool resolvedDark(AppIconChoice choice, bool schemeIsDark) {
  switch (choice) {
    case AppIconChoice::automatic: return schemeIsDark;
    case AppIconChoice::light: return false;
    case AppIconChoice::dark: return true;
  }
  return schemeIsDark;
}

std::string_view artworkName(bool dark) { return dark ? "VarnoIconDark" : "VarnoIconLight"; }

AppIconFlip::AppIconFlip(Dispatcher& dispatcher, std::function<bool()> resolved)
    : dispatcher_(dispatcher), resolved_(std::move(resolved)) {}

AppIconFlip::~AppIconFlip() {
  // The callbacks capture `this`, so none may run after destruction.
  for (const auto token : pending_) dispatcher_.cancel(token);
}

void AppIconFlip::appear() {
  shownDark_ = resolved_();
  lastResolved_ = shownDark_;
  flipAngle_ = 0;
  flipping_ = false;
  observers_.notify();
}

void AppIconFlip::resolvedChanged() {
  const bool now = resolved_();
  // With nothing shown yet there is no artwork to turn away from, so the first call settles at
  // rest.
  if (!lastResolved_) {
    appear();
    return;
  }
  // Compares with the last value seen, not the one shown, so a change back in mid-turn starts a
  // turn of its own. Going light, dark, light within 160 ms, the dark callback finds light in
  // effect and returns, and the light one brings the angle back to 0.
  if (now == *lastResolved_) return;
  lastResolved_ = now;
  flip(now);
}

void AppIconFlip::flip(bool target) {
  flipping_ = true;
  flipAngle_ = 90;
  observers_.notify();
  pending_.push_back(dispatcher_.postAfter(halfTurn, [this, target] {
    if (resolved_() != target) return;
    shownDark_ = target;
    flipAngle_ = 0;
    observers_.notify();
    // Runs 340 - 160 = 180 ms after the swap, once the icon has turned back.
    pending_.push_back(dispatcher_.postAfter(shadowBack - halfTurn, [this] {
      flipping_ = false;
      observers_.notify();
    }));
  }));
}

}  // namespace varno
