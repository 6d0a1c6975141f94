#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace varno {

// The command island's capsule button: glass in a capsule, the label in the body font at medium
// weight, padded 12 × 6; held down it is drawn at 94 % size and 85 % opacity. Only the capsule
// takes clicks. Its label is an optional symbol, an optional title and an optional status dot
// (the island's sync bubbles), in that order.
class InteractiveGlassButton final : public QAbstractButton {
 public:
  static constexpr int horizontalPadding = 12;
  static constexpr int verticalPadding = 6;
  static constexpr double pressedScale = 0.94;
  static constexpr double pressedOpacity = 0.85;

  explicit InteractiveGlassButton(const QString& text, QWidget* parent = nullptr);

  static constexpr int dotSize = 6;

  // The status dot after the label; none by default.
  void setDot(std::optional<QColor> color);
  std::optional<QColor> dot() const { return dot_; }
  // A destructive action draws its title in red.
  void setDestructive(bool destructive);
  bool destructive() const { return destructive_; }

  QSize sizeHint() const override;
  double drawnScale() const { return isDown() ? pressedScale : 1.0; }
  double drawnOpacity() const { return isDown() ? pressedOpacity : 1.0; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  // The spacing between the symbol, the title and the dot.
  int gap() const { return text().isEmpty() ? 5 : 6; }
  int contentWidth() const;

  std::optional<QColor> dot_;
  bool destructive_ = false;
};

}  // namespace varno
