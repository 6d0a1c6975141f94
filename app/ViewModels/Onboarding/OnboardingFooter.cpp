/*
 * Chooses the footer's buttons from the model's step and phase, and carries out a pressed one. The
 * choosing functions only read the model and return plain NavAction values; the NavActionID in the
 * value is what ties a button to its effect in OnboardingFlowActions::press. Quick changes are
 * made to the model during the press, while scanning and importing are posted to the dispatcher.
 */
#include "ViewModels/Onboarding/OnboardingFooter.hpp"

namespace varno {
namespace OnboardingFooter {
namespace {

using PhaseKind = OnboardingModel::Phase::Kind;

NavAction button(std::string title, std::optional<std::string> symbol, bool enabled,
                 std::optional<NavActionID> action) {
  return NavAction{std::move(title), std::move(symbol), enabled, action};
}

}  // namespace

std::optional<NavAction> chromeBack(const OnboardingModel& model) {
  // There is no way back while the import runs, whatever the step.
  if (model.phase().is(PhaseKind::ingesting)) return std::nullopt;
  // Tested before the switch, because the clash list is a phase of the review step: the plain Back
  // below would leave the step instead of just closing the list.
  if (model.step() == OnboardingStep::review && model.phase().is(PhaseKind::resolvingConflicts)) {
    return button("Back", "chevron.left", true, NavActionID::leaveClashes);
  }
  switch (model.step()) {
    case OnboardingStep::scan:
    case OnboardingStep::consent:
    case OnboardingStep::review:
      return button("Back", "chevron.left", true, NavActionID::back);
    case OnboardingStep::welcome:
    case OnboardingStep::finish:
      break;
  }
  return std::nullopt;
}

std::optional<NavAction> chromePrimary(const OnboardingModel& model) {
  switch (model.step()) {
    case OnboardingStep::welcome:
      return button("Get Started", "arrow.right", true, NavActionID::getStarted);
    case OnboardingStep::scan:
      // Stays disabled until a scan result exists and the phase is idle again, so the user can't
      // move on with nothing scanned.
      return button("Continue", "arrow.right",
                    model.phase().is(PhaseKind::idle) && model.scan().has_value(),
                    NavActionID::continueForward);
    case OnboardingStep::consent:
      return consentPrimary(model);
    case OnboardingStep::review:
      if (model.phase().is(PhaseKind::ingesting)) {
        return button("Setting Up\u2026", std::nullopt, false, std::nullopt);
      }
      // The clashes are already on screen, so this button goes straight to the import; beginIngest
      // would check for them again.
      if (model.phase().is(PhaseKind::resolvingConflicts)) {
        return button("Import", "checkmark", true, NavActionID::runIngest);
      }
      return button("Set Up Varno", "checkmark", true, NavActionID::beginIngest);
    case OnboardingStep::finish:
      return button("Open Varno", "arrow.right", true, NavActionID::openVarno);
  }
  return std::nullopt;
}

NavAction consentPrimary(const OnboardingModel& model) {
  // The switch changes only the label and symbol; both buttons commit the choice, so turning the
  // vault down is recorded too.
  if (model.enableVault()) {
    return button("Enable Vault & Continue", "lock.open.fill", true, NavActionID::commitConsent);
  }
  return button("Continue", "arrow.right", true, NavActionID::commitConsent);
}

}  // namespace OnboardingFooter

OnboardingFlowActions::OnboardingFlowActions(OnboardingModel& model, Dispatcher& dispatcher,
                                             std::function<void()> openVarno)
    : model_(model),
      dispatcher_(dispatcher),
      openVarno_(std::move(openVarno)),
      alive_(std::make_shared<bool>(true)) {}

// Work still queued shares this flag and finds it false.
OnboardingFlowActions::~OnboardingFlowActions() { *alive_ = false; }

void OnboardingFlowActions::press(const NavAction& button) {
  if (!button.isEnabled || !button.action) return;
  switch (*button.action) {
    case NavActionID::getStarted:
      // The step changes at once and the scan is queued behind it, so the scan step can be drawn
      // first.
      model_.advance();
      later(&OnboardingModel::captureOriginalThenScan);
      break;
    case NavActionID::continueForward:
      model_.advance();
      break;
    case NavActionID::back:
      model_.goBack();
      break;
    case NavActionID::leaveClashes:
      model_.setPhase(OnboardingModel::Phase::idle());
      break;
    case NavActionID::commitConsent:
      // The choice is committed before the step changes, so the next step starts with it in place.
      model_.commitVaultChoice();
      model_.advance();
      break;
    case NavActionID::beginIngest:
      later(&OnboardingModel::beginIngest);
      break;
    case NavActionID::runIngest:
      later(&OnboardingModel::runIngest);
      break;
    case NavActionID::openVarno:
      if (openVarno_) openVarno_();
      break;
  }
}

void OnboardingFlowActions::later(void (OnboardingModel::*operation)()) {
  // The flag is captured by value and read before the model is touched, as this object may be gone
  // by then. It is a plain bool, so destruction and posted work must stay on one thread, and the
  // model must outlive this object.
  dispatcher_.post([alive = alive_, model = &model_, operation] {
    if (*alive) (model->*operation)();
  });
}

}  // namespace varno
