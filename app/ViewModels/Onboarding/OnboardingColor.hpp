#pragma once

namespace varno {

// The colours the onboarding screens give their chips, marks and boxes; the views map them to
// the theme's colours (accent is the user's tint).
enum class OnboardingColor { accent, secondary, blue, green, orange, yellow };

}  // namespace varno
