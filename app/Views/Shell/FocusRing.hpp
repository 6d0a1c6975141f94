#pragma once

#include <QPointer>
#include <QWidget>

namespace varno {

// The visible keyboard-focus mark of an overlay: an accent outline drawn over the focused control,
// whatever the control draws itself (glass buttons and frameless fields draw none). It lies above
// the content, lets every click through and follows the control as it moves or resizes.
class FocusRing final : public QWidget {
 public:
  static constexpr int outset = 3;

  explicit FocusRing(QWidget* parent);

  // Outlines `target`, or hides when it is null.
  void follow(QWidget* target);
  QWidget* target() const { return target_.data(); }
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> target_;
};

}  // namespace varno
