#include "ViewModels/Onboarding/OnboardingWindowFrames.hpp"

namespace varno::OnboardingWindowFrames {
namespace {

ScreenRect centred(const ScreenRect& reference, double width, double height) {
  const double midX = reference.x + reference.width / 2;
  const double midY = reference.y + reference.height / 2;
  return {midX - width / 2, midY - height / 2, width, height};
}

}  // namespace

ScreenRect reference(const std::optional<ScreenRect>& windowScreen,
                     const std::optional<ScreenRect>& mainScreen, const ScreenRect& windowFrame) {
  if (windowScreen) return *windowScreen;
  if (mainScreen) return *mainScreen;
  return windowFrame;
}

ScreenRect compact(const ScreenRect& reference) {
  return centred(reference, compactWidth, compactHeight);
}

ScreenRect app(const ScreenRect& reference) { return centred(reference, appWidth, appHeight); }

}  // namespace varno::OnboardingWindowFrames
