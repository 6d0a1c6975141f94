#pragma once

#include <QPointer>
#include <QWidget>

namespace varno {

// The glass look: what lies beneath the panel (its `backdrop`, a sibling, never an ancestor,
// which would recurse), blurred, under a translucent fill, in a rounded shape with a 1-px white
// stroke at 8 %. Without a backdrop: fill and stroke only. Interactive panels lift slightly under
// the pointer. A capsule is a radius of half the height.
class GlassPanel : public QWidget {
 public:
  static constexpr int blurRadius = 18;

  explicit GlassPanel(QWidget* parent = nullptr, double cornerRadius = 16, bool interactive = false);

  void setBackdrop(QWidget* backdrop) { backdrop_ = backdrop; update(); }
  QWidget* backdrop() const { return backdrop_.data(); }
  void setCapsule(bool capsule) { capsule_ = capsule; update(); }
  bool interactive() const { return interactive_; }
  double cornerRadius() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage blurredBackdrop() const;

  double cornerRadius_;
  bool interactive_;
  bool capsule_ = false;
  bool hovered_ = false;
  QPointer<QWidget> backdrop_;
};

}  // namespace varno
