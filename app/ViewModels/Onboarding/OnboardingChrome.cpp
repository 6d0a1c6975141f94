/*
 * Derives the toolbar's dots and step label from the current step alone.
 */
#include "ViewModels/Onboarding/OnboardingChrome.hpp"

namespace varno::OnboardingChrome {

std::array<DotState, allOnboardingSteps.size()> dotStates(OnboardingStep current) {
  std::array<DotState, allOnboardingSteps.size()> states{};
  for (std::size_t i = 0; i < allOnboardingSteps.size(); ++i) {
    const auto step = allOnboardingSteps[i];
    // The enum's own order decides before or after, so it has to agree with the order of
    // allOnboardingSteps.
    states[i] = step == current  ? DotState::current
                : step < current ? DotState::before
                                 : DotState::after;
  }
  return states;
}

std::string stepLabel(OnboardingStep current) {
  // rawValue counts from 0, hence the 1 added for the reader.
  return "Step " + std::to_string(rawValue(current) + 1) + " of " +
         std::to_string(allOnboardingSteps.size());
}

}  // namespace varno::OnboardingChrome
