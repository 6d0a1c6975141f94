#pragma once

#include <QColor>
#include <QWidget>

namespace varno {

// A filled circle of one colour: the status dots of the popovers and panels.
class Dot final : public QWidget {
 public:
  Dot(int size, QColor color, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace varno
