#pragma once

#include <functional>

class QWidget;

namespace varno {

// The one window's two shapes around onboarding: compact (760 × 600) while the flow runs, and the
// main window's 1180 × 800 when the user leaves or starts Varno after onboarding, each smaller
// on a smaller screen and centred on the available area of the window's screen with its title
// bar on screen (OnboardingWindowFrames). Under Wayland a window cannot place itself, so there it
// is only resized.
namespace WindowMorph {

inline constexpr int growMilliseconds = 550;

// Whether onboarding animations are left out: VARNO_REDUCE_MOTION is set (the toolkit reads no
// desktop setting for it), or cosmetic motion is off (tests, screenshots).
bool reduceMotion();

void makeCompact(QWidget* window);
// The main window's frame, at once.
void placeAsApp(QWidget* window);
// Grows the window to the main window's frame, then runs `completion` on the main thread: at
// once with `reduceMotion`, else after a 0.55 s growth that overshoots a little before settling.
void morphToApp(QWidget* window, bool reduceMotion, std::function<void()> completion);

}  // namespace WindowMorph

}  // namespace varno
