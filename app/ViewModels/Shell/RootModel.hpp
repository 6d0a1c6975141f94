#pragma once

#include <string_view>

#include "Managers/Support/ObservableUserDefaults.hpp"

namespace varno {

// Decides what the application window shows: the onboarding flow until onboarding is completed
// ("VarnoDidOnboardV1"), the main window after it. Completing switches at once, in the same
// window, and never goes back during the process.
class RootModel {
 public:
  static constexpr std::string_view didOnboardKey = "VarnoDidOnboardV1";

  explicit RootModel(ObservableUserDefaults& defaults);
  ~RootModel();
  RootModel(const RootModel&) = delete;
  RootModel& operator=(const RootModel&) = delete;

  bool showsOnboarding() const;
  // Stores "VarnoDidOnboardV1" = true and marks this session as onboarded.
  void completeOnboarding();

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  ObservableUserDefaults& defaults_;
  ObserverList::Token defaultsToken_;
  bool completedOnboardingThisSession_ = false;
  bool lastShowsOnboarding_;
  ObserverList observers_;
};

}  // namespace varno
