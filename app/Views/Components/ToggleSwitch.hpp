#pragma once

#include <QAbstractButton>

namespace varno {

// An on/off switch: a capsule track (the accent when on, the separator colour when off) with a
// round knob at the side of its state. Space toggles it like any checkable button; a focus ring
// shows while it has the keys. Two sizes, as the server rows (mini) and cards (small) use them.
class ToggleSwitch final : public QAbstractButton {
 public:
  enum class Size { mini, small };

  explicit ToggleSwitch(Size size = Size::small, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Size size_;
};

}  // namespace varno
