#pragma once

#include <QEasingCurve>
#include <functional>

class QObject;
class QVariantAnimation;

namespace varno {

// Whether cosmetic animations run. Off unless the program turns them on, so tests and
// screenshots see every end state at once.
class Motion {
 public:
  static bool enabled();
  static void setEnabled(bool enabled);

  // The eases standing for the springs of the look: a firm one (response 0.4 s, damping 0.85)
  // and one with a slight overshoot (damping 0.82) for the command island.
  static QEasingCurve spring();
  static QEasingCurve bouncySpring();
  static constexpr int springMilliseconds = 400;

  // Runs `step` with values from `from` to `to` over `milliseconds`, then `done`; the animation
  // belongs to `owner` (named "motion", stopped and gone with it). With motion off only the end
  // runs, at once: step(to), then done. Returns the animation, or null when motion is off.
  static QVariantAnimation* animate(QObject* owner, double from, double to, int milliseconds,
                                    const QEasingCurve& curve, std::function<void(double)> step,
                                    std::function<void()> done = {});
};

}  // namespace varno
