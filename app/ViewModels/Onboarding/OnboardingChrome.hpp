#pragma once

#include <array>
#include <string>

#include "Managers/Onboarding/OnboardingStep.hpp"

namespace varno {

// The step indicator in the onboarding window's toolbar: one dot per step.
namespace OnboardingChrome {

// A dot's look: the large accent dot, a pale accent dot before it, a faint one after it.
enum class DotState { current, before, after };

inline constexpr double currentDotSize = 9;
inline constexpr double otherDotSize = 7;

// One state per step, in the steps' order.
std::array<DotState, allOnboardingSteps.size()> dotStates(OnboardingStep current);
// "Step 2 of 5" on the scan step.
std::string stepLabel(OnboardingStep current);

}  // namespace OnboardingChrome

}  // namespace varno
