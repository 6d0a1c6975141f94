#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace varno {

// The visible keyboard-focus mark of an overlay: an accent outline drawn over the focused control,
// whatever the control draws itself (glass buttons and frameless fields draw none). It lies above
// the content, lets every click through and follows the control as it, or any widget between it
// and the ring's host, moves, resizes or is re-parented (a row that re-lays itself out).
class FocusRing final : public QWidget {
 public:
  static constexpr int outset = 3;

  explicit FocusRing(QWidget* parent);

  // Draws the ring round `control` as a capsule, the control's own shape (glass buttons, pills,
  // segmented pickers), instead of the rounded rectangle of fields and plain buttons.
  static void markCapsule(QWidget* control);

  // Outlines `target`, or hides when it is null.
  void follow(QWidget* target);
  QWidget* target() const { return target_.data(); }
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void watch();
  void unwatch();

  QPointer<QWidget> target_;
  // The target and its ancestors below the host: a move of any of them moves the target.
  std::vector<QPointer<QWidget>> watched_;
  QMetaObject::Connection targetGone_;
};

}  // namespace varno
