/*
 * Computes the window's rectangle for onboarding and for the main window; both go through placed()
 * and differ only in wanted and minimum size.
 */
#include "ViewModels/Onboarding/OnboardingWindowFrames.hpp"

#include <algorithm>

namespace varno::OnboardingWindowFrames {
namespace {

ScreenRect placed(const ScreenRect& area, const FrameMargins& frame, double width, double height,
                  double minimumWidth, double minimumHeight) {
  const double across = frame.left + frame.right;
  const double down = frame.top + frame.bottom;
  // The minimum is applied last and so wins over the area. For app() on 800 × 600 with the assumed
  // frame, 784 × 552 is left, which is raised to 900 × 560.
  width = std::max(std::min(width, area.width - across), minimumWidth);
  height = std::max(std::min(height, area.height - down), minimumHeight);
  // The frame centred on the area, but never starting above or left of it.
  const double frameX = std::max(area.x + (area.width - (width + across)) / 2, area.x);
  // In that example centring would start the frame 58 left of the area and 4 above it; both are
  // pulled back to its edge.
  const double frameY = std::max(area.y + (area.height - (height + down)) / 2, area.y);
  return {frameX + frame.left, frameY + frame.top, width, height};
}

}  // namespace

ScreenRect reference(const std::optional<ScreenRect>& windowScreen,
                     const std::optional<ScreenRect>& mainScreen, const ScreenRect& windowFrame) {
  if (windowScreen) return *windowScreen;
  if (mainScreen) return *mainScreen;
  return windowFrame;
}

ScreenRect compact(const ScreenRect& reference, const FrameMargins& frame) {
  // The minimum of 0 keeps the size from going negative where the margins exceed the area.
  return placed(reference, frame, compactWidth, compactHeight, 0, 0);
}

ScreenRect app(const ScreenRect& reference, const FrameMargins& frame) {
  return placed(reference, frame, appWidth, appHeight, appMinimumWidth, appMinimumHeight);
}

}  // namespace varno::OnboardingWindowFrames
