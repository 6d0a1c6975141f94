#pragma once

#include <array>
#include <optional>

namespace varno {

// The five steps of the onboarding flow, in the order they are shown. Steps compare by their
// number, so `scan < review`.
enum class OnboardingStep { welcome = 0, scan = 1, consent = 2, review = 3, finish = 4 };

inline constexpr std::array<OnboardingStep, 5> allOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::scan, OnboardingStep::consent, OnboardingStep::review,
    OnboardingStep::finish};

inline constexpr int rawValue(OnboardingStep step) { return static_cast<int>(step); }

// The step numbered `value`; none outside 0–4.
inline constexpr std::optional<OnboardingStep> onboardingStep(int value) {
  if (value < 0 || value >= static_cast<int>(allOnboardingSteps.size())) return std::nullopt;
  return static_cast<OnboardingStep>(value);
}

}  // namespace varno
