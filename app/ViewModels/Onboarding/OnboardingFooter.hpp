#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// What a footer button does.
enum class NavActionID {
  getStarted,       // advance, then snapshot and scan
  continueForward,  // advance
  back,             // goBack
  leaveClashes,     // phase = idle, the step stays review
  commitConsent,    // commitVaultChoice, then advance
  beginIngest,      // the clash check, then the import
  runIngest,        // the import, without the clash check
  openVarno,        // ends the flow
};

// One footer button: its label, an optional symbol before it, whether it can be pressed, and
// what it does (none for a button that does nothing, like "Setting Up…").
struct NavAction {
  std::string title;
  std::optional<std::string> symbol;
  bool isEnabled = true;
  std::optional<NavActionID> action;

  friend bool operator==(const NavAction&, const NavAction&) = default;
};

// The footer's buttons for the model's step and phase.
namespace OnboardingFooter {

std::optional<NavAction> chromeBack(const OnboardingModel& model);
std::optional<NavAction> chromePrimary(const OnboardingModel& model);
NavAction consentPrimary(const OnboardingModel& model);

}  // namespace OnboardingFooter

// Runs the footer's buttons. The model's long operations start as main-thread work after the
// press, so the step change is drawn before they run.
class OnboardingFlowActions {
 public:
  OnboardingFlowActions(OnboardingModel& model, Dispatcher& dispatcher,
                        std::function<void()> openVarno);
  ~OnboardingFlowActions();
  OnboardingFlowActions(const OnboardingFlowActions&) = delete;
  OnboardingFlowActions& operator=(const OnboardingFlowActions&) = delete;

  // A disabled button, or one without an action, does nothing.
  void press(const NavAction& button);

 private:
  void later(void (OnboardingModel::*operation)());

  OnboardingModel& model_;
  Dispatcher& dispatcher_;
  std::function<void()> openVarno_;
  // Work posted for a flow that is gone does nothing.
  std::shared_ptr<bool> alive_;
};

}  // namespace varno
