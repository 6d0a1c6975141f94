/*
 * Runs value animations behind one process-wide switch. With it on, animate returns at once and
 * step and done are called later from the event loop; with it off, both have run before animate
 * returns, so callers must cope with either timing.
 */
#include "Views/Components/Motion.hpp"

#include <QVariantAnimation>
#include <utility>

namespace varno {
namespace {
bool motionEnabled = false;
}  // namespace

bool Motion::enabled() { return motionEnabled; }
void Motion::setEnabled(bool enabled) { motionEnabled = enabled; }

QEasingCurve Motion::spring() { return QEasingCurve(QEasingCurve::OutCubic); }

QEasingCurve Motion::bouncySpring() {
  QEasingCurve curve(QEasingCurve::OutBack);
  // Below Qt's default of 1.70158, so values run less far past the end before settling.
  curve.setOvershoot(0.9);
  return curve;
}

QVariantAnimation* Motion::animate(QObject* owner, double from, double to, int milliseconds,
                                   const QEasingCurve& curve, std::function<void(double)> step,
                                   std::function<void()> done) {
  // A null owner ends here too, as nothing would then own the animation.
  if (!motionEnabled || !owner) {
    if (step) step(to);
    if (done) done();
    return nullptr;
  }
  auto* animation = new QVariantAnimation(owner);
  animation->setObjectName(QStringLiteral("motion"));
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [step](const QVariant& value) {
                     if (step) step(value.toDouble());
                   });
  QObject::connect(animation, &QVariantAnimation::finished, owner, [done = std::move(done)] {
    if (done) done();
  });
  // The object deletes itself on stopping, so a pointer kept by the caller can dangle. Stopping it
  // before its end skips done.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

}  // namespace varno
