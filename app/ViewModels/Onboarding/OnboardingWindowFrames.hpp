#pragma once

#include <optional>

#include "ViewModels/Components/ScreenRect.hpp"

namespace varno {

// Where the one application window goes while onboarding runs (compact) and when it grows into
// the main window. Both are centred on the reference rectangle.
namespace OnboardingWindowFrames {

inline constexpr double compactWidth = 760;
inline constexpr double compactHeight = 600;
inline constexpr double appWidth = 1180;
inline constexpr double appHeight = 800;

// The available area of the window's screen; else that of the main screen; else the window's
// own frame.
ScreenRect reference(const std::optional<ScreenRect>& windowScreen,
                     const std::optional<ScreenRect>& mainScreen, const ScreenRect& windowFrame);
// 760 × 600 centred on the reference.
ScreenRect compact(const ScreenRect& reference);
// 1180 × 800 centred on the reference.
ScreenRect app(const ScreenRect& reference);

}  // namespace OnboardingWindowFrames

}  // namespace varno
