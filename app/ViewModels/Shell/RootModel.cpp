/*
 * Derives the choice between onboarding and main window from the stored flag and a session flag,
 * and notifies only when the answer flips.
 */
#include "ViewModels/Shell/RootModel.hpp"

namespace varno {

RootModel::RootModel(ObservableUserDefaults& defaults) : defaults_(defaults) {
  lastShowsOnboarding_ = showsOnboarding();
  defaultsToken_ = defaults_.addObserver(didOnboardKey, [this] {
    const bool shows = showsOnboarding();
    if (shows == lastShowsOnboarding_) return;
    lastShowsOnboarding_ = shows;
    observers_.notify();
  });
}

RootModel::~RootModel() { defaults_.removeObserver(defaultsToken_); }

bool RootModel::showsOnboarding() const {
  return !defaults_.boolean(didOnboardKey).value_or(false) && !completedOnboardingThisSession_;
}

void RootModel::completeOnboarding() {
  // Set before the write, so showsOnboarding() is already false for whoever the write notifies,
  // and stays false if the stored flag is later cleared.
  completedOnboardingThisSession_ = true;
  defaults_.setBoolean(didOnboardKey, true);
  if (lastShowsOnboarding_) {
    lastShowsOnboarding_ = false;
    observers_.notify();
  }
}

}  // namespace varno
