/*
 * Paints a circle that fills a fixed square; setColor() stores the colour and schedules the
 * repaint in which paintEvent() reads it.
 */
#include "Views/Components/Dot.hpp"

#include <QPainter>

namespace varno {

Dot::Dot(int size, QColor color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(size, size);
}

void Dot::setColor(const QColor& color) {
  color_ = color;
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(QRectF(rect()));
}

}  // namespace varno
