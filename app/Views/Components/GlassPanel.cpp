/*
 * Paints a rounded translucent panel over a blurred copy of what its backdrop shows at that place.
 * Each paintEvent() grabs the backdrop anew through blurredBackdrop(), draws the result clipped to
 * the shape, then adds the fill and the strokes. Hovering only flips hovered_ and asks for a
 * repaint; the fill responds to it in interactive panels alone.
 */
#include "Views/Components/GlassPanel.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/ImageEffects.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

GlassPanel::GlassPanel(QWidget* parent, double cornerRadius, bool interactive)
    : QWidget(parent), cornerRadius_(cornerRadius), interactive_(interactive) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (interactive_) setAttribute(Qt::WA_Hover);
}

double GlassPanel::cornerRadius() const { return capsule_ ? height() / 2.0 : cornerRadius_; }

QImage GlassPanel::blurredBackdrop() const {
  if (!backdrop_ || backdrop_ == this || backdrop_->isAncestorOf(this)) return {};
  // The backdrop's pixels under this panel, with a margin so the blur has edges to draw from.
  const QPoint origin = backdrop_->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
  const QRect area =
      QRect(origin, size()).adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius);
  const QPixmap source = backdrop_->grab(area.intersected(backdrop_->rect()));
  if (source.isNull()) return {};
  const QImage blurred = frostedImage(source.toImage(), blurRadius);
  // Where the grabbed piece starts, seen from the panel's corner. With origin (10, 10) and a blur
  // radius of 18 the area begins at (-8, -8) and is cut to (0, 0), so the offset is (-10, -10).
  const QPoint offset = area.intersected(backdrop_->rect()).topLeft() - origin;
  return blurred.copy(QRect(-offset, size()));
}

void GlassPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, so that the 1-pixel stroke centred on the path falls on whole pixels and
  // is not cut off at the widget's edge.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, cornerRadius(), cornerRadius());
  painter.save();
  painter.setClipPath(path);
  const QImage beneath = blurredBackdrop();
  if (!beneath.isNull()) painter.drawImage(0, 0, beneath);
  QColor fill = Theme::color(ColorRole::material);
  if (interactive_ && hovered_) fill = fill.lighter(Theme::isDark() ? 125 : 103);
  painter.fillPath(path, fill);
  // Drops the clip before the strokes, which would otherwise lose their outer half.
  painter.restore();
  painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.08)), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  // A hairline of the separator keeps the shape visible on light backgrounds.
  if (!Theme::isDark()) {
    painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.7), 1));
    painter.drawPath(path);
  }
}

void GlassPanel::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void GlassPanel::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace varno
