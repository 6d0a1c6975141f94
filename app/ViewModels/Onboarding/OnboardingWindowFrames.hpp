#pragma once

#include <optional>

#include "ViewModels/Components/ScreenRect.hpp"

namespace varno {

// Where the one application window goes while onboarding runs (compact) and as the main window
// (when the user leaves onboarding, and at a start after it). Each is its size bounded by the
// reference area less the room the window system's frame takes, the main window never below its
// minimum; its frame centred on the area, then moved so it starts inside it, so the title bar is
// on screen even where the minimum does not fit. The rectangles are the window's own, inside
// its frame.
namespace OnboardingWindowFrames {

inline constexpr double compactWidth = 760;
inline constexpr double compactHeight = 600;
inline constexpr double appWidth = 1180;
inline constexpr double appHeight = 800;
inline constexpr double appMinimumWidth = 900;
inline constexpr double appMinimumHeight = 560;

// The room the window system's frame takes around the window, on each side.
struct FrameMargins {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  friend bool operator==(const FrameMargins&, const FrameMargins&) = default;
};
// What a frame is taken to need where the window system has not said yet: a title bar and thin
// borders.
inline constexpr FrameMargins assumedFrame{8, 40, 8, 8};

// The available area of the window's screen; else that of the main screen; else the window's
// own frame.
ScreenRect reference(const std::optional<ScreenRect>& windowScreen,
                     const std::optional<ScreenRect>& mainScreen, const ScreenRect& windowFrame);
// 760 × 600, or less on a smaller area.
ScreenRect compact(const ScreenRect& reference, const FrameMargins& frame = assumedFrame);
// 1180 × 800, or less on a smaller area, never below 900 × 560.
ScreenRect app(const ScreenRect& reference, const FrameMargins& frame = assumedFrame);

}  // namespace OnboardingWindowFrames

}  // namespace varno
