/*
 * Turns a window shape into a rectangle and applies it, at once or as an animation. The functions
 * that move the window gather the screen area and frame margins with referenceOf() and frameOf(),
 * let OnboardingWindowFrames compute the target, and cut it to whole pixels. place() applies it
 * directly; morphToApp() animates towards it unless motion is reduced. Nothing is remembered
 * between calls, so a target reflects the screen and frame as they are at that moment.
 */
#include "Views/Onboarding/WindowMorph.hpp"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "ViewModels/Onboarding/OnboardingWindowFrames.hpp"
#include "Views/Components/Motion.hpp"

namespace varno::WindowMorph {
namespace {

ScreenRect screenRectOf(const QRect& rect) {
  return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

QRect rectOf(const ScreenRect& rect) {
  // The casts cut towards zero: 170.5 becomes 170.
  return QRect(int(rect.x), int(rect.y), int(rect.width), int(rect.height));
}

ScreenRect referenceOf(QWidget* window) {
  std::optional<ScreenRect> windowScreen;
  if (auto* screen = window->screen()) windowScreen = screenRectOf(screen->availableGeometry());
  std::optional<ScreenRect> mainScreen;
  if (auto* screen = QGuiApplication::primaryScreen()) {
    mainScreen = screenRectOf(screen->availableGeometry());
  }
  return OnboardingWindowFrames::reference(windowScreen, mainScreen,
                                           screenRectOf(window->frameGeometry()));
}

// The room the window system's frame takes around `window`, as it says once the window is shown;
// what a frame usually takes until it has.
OnboardingWindowFrames::FrameMargins frameOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  const OnboardingWindowFrames::FrameMargins told{
      double(inner.left() - frame.left()), double(inner.top() - frame.top()),
      double(frame.right() - inner.right()), double(frame.bottom() - inner.bottom())};
  // A frame top at 100 over an inner top at 130 gives a top margin of 30. Four zeros read as "not
  // told yet", which also catches a window that has no frame.
  if (told == OnboardingWindowFrames::FrameMargins{}) return OnboardingWindowFrames::assumedFrame;
  return told;
}

bool canPlaceWindows() {
  return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void place(QWidget* window, const QRect& frame) {
  if (canPlaceWindows()) {
    window->setGeometry(frame);
  } else {
    window->resize(frame.size());
  }
}

}  // namespace

bool reduceMotion() {
  const char* value = std::getenv("VARNO_REDUCE_MOTION");
  // An empty value counts as unset, but "0" counts as set and reduces motion.
  return (value && *value) || !Motion::enabled();
}

void makeCompact(QWidget* window) {
  if (!window) return;
  // An earlier minimum size would hold the window larger than the compact shape.
  window->setMinimumSize(0, 0);
  place(window, rectOf(OnboardingWindowFrames::compact(referenceOf(window), frameOf(window))));
  window->raise();
  window->activateWindow();
}

void placeAsApp(QWidget* window) {
  if (!window) return;
  place(window, rectOf(OnboardingWindowFrames::app(referenceOf(window), frameOf(window))));
}

void morphToApp(QWidget* window, bool reduceMotion, std::function<void()> completion) {
  const QRect target = rectOf(OnboardingWindowFrames::app(referenceOf(window), frameOf(window)));
  if (reduceMotion) {
    place(window, target);
    if (completion) completion();
    return;
  }
  const bool placed = canPlaceWindows();
  // The start and end values must match the property's type: QRect for "geometry", QSize for
  // "size". As a child of the window, the animation cannot outlive it.
  auto* animation = new QPropertyAnimation(window, placed ? "geometry" : "size", window);
  animation->setObjectName(QStringLiteral("windowMorph"));
  animation->setDuration(growMilliseconds);
  // The cubic curve through (0.2, 0.9) and (0.25, 1.05): fast, then a slight overshoot.
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The curve peaks near 1.008, so growing 420 px in width runs 3 to 4 px too far before it
  // settles at (1, 1).
  curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.05), QPointF(1, 1));
  animation->setEasingCurve(curve);
  if (placed) {
    animation->setStartValue(window->geometry());
    animation->setEndValue(target);
  } else {
    animation->setStartValue(window->size());
    animation->setEndValue(target.size());
  }
  // The window is the context object, so `completion` is not run if the window is destroyed while
  // growing.
  QObject::connect(animation, &QPropertyAnimation::finished, window,
                   [completion = std::move(completion)] {
                     if (completion) completion();
                   });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace varno::WindowMorph
