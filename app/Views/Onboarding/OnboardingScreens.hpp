#pragma once

namespace varno {

// Registers the onboarding flow's screens ("onboarding", "onboarding.scan", …), each brought to
// its state over stand-ins.
void registerOnboardingScreens();

}  // namespace varno
