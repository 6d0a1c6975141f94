#pragma once

#include <QAbstractButton>

namespace varno {

// The command island's capsule button: glass in a capsule, the label in the body font at medium
// weight, padded 12 × 6; held down it is drawn at 94 % size and 85 % opacity. Only the capsule
// takes clicks.
class InteractiveGlassButton final : public QAbstractButton {
 public:
  static constexpr int horizontalPadding = 12;
  static constexpr int verticalPadding = 6;
  static constexpr double pressedScale = 0.94;
  static constexpr double pressedOpacity = 0.85;

  explicit InteractiveGlassButton(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  double drawnScale() const { return isDown() ? pressedScale : 1.0; }
  double drawnOpacity() const { return isDown() ? pressedOpacity : 1.0; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;
};

}  // namespace varno
