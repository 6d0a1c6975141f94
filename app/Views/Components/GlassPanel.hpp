#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace varno {

// The glass look: what lies beneath the panel (its `backdrop`, a sibling, never an ancestor,
// which would recurse), blurred, under a translucent fill, in a rounded shape with a 1-px white
// stroke at 8 %. Without a backdrop: fill and stroke only. Interactive panels lift slightly under
// the pointer. A capsule is a radius of half the height.
class GlassPanel : public QWidget {
 public:
  static constexpr int blurRadius = 18;

  explicit GlassPanel(QWidget* parent = nullptr, double cornerRadius = 16,
                      bool interactive = false);

  void setBackdrop(QWidget* backdrop) {
    backdrop_ = backdrop;
    update();
  }
  QWidget* backdrop() const { return backdrop_.data(); }
  void setCapsule(bool capsule) {
    capsule_ = capsule;
    update();
  }
  bool interactive() const { return interactive_; }
  // The shape's identity inside a GlassContainer, for a toolkit that morphs glass between states;
  // ours draws no such morph, so it changes nothing in the look or the layout.
  void setGlassID(const QString& id) { glassID_ = id; }
  QString glassID() const { return glassID_; }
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
  QString glassID_;
};

}  // namespace varno
