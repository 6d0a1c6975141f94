#include "Views/Components/InteractiveGlassButton.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QFont labelFont() {
  QFont font = Theme::font(TextStyle::body);
  font.setWeight(QFont::Medium);
  return font;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  return path;
}

}  // namespace

InteractiveGlassButton::InteractiveGlassButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
  setText(text);
  setFont(labelFont());
  setCursor(Qt::PointingHandCursor);
}

QSize InteractiveGlassButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
  if (!icon().isNull()) width += 16 + 6;
  return {width, std::max(metrics.height(), 16) + 2 * verticalPadding};
}

bool InteractiveGlassButton::hitButton(const QPoint& position) const {
  return capsule(QRectF(rect())).contains(position);
}

void InteractiveGlassButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(drawnScale(), drawnScale());
  painter.translate(-centre);
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = capsule(shape);
  painter.fillPath(path, Theme::color(ColorRole::material));
  painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.08)), 1));
  painter.drawPath(path);
  if (!Theme::isDark()) {
    painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.7), 1));
    painter.drawPath(path);
  }
  QRectF content = shape.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
  if (!icon().isNull()) {
    icon().paint(&painter, QRect(int(content.left()), int(content.center().y()) - 8, 16, 16));
    content.setLeft(content.left() + 22);
  }
  painter.setPen(isEnabled() ? Theme::color(ColorRole::primaryText)
                             : Theme::color(ColorRole::tertiaryText));
  painter.setFont(font());
  painter.drawText(content, Qt::AlignCenter, text());
}

}  // namespace varno
