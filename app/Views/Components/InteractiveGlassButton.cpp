/*
 * Paints a capsule button and limits its clicks to that shape. contentWidth() is the shared
 * measure: sizeHint() pads it to get the button's size, and paintEvent() uses it to centre the
 * symbol, title and dot as a group. Parts, order and gaps must therefore agree between the two.
 */
#include "Views/Components/InteractiveGlassButton.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Contrast.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QFont labelFont() {
  QFont font = Theme::font(TextStyle::body);
  font.setWeight(QFont::Medium);
  return font;
}

// The radius is half the height, so a rectangle 28 tall gets ends of radius 14.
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

void InteractiveGlassButton::setDot(std::optional<QColor> color) {
  dot_ = color;
  // The dot adds to the width, so the layout has to ask for the size again; a change of colour
  // alone needs just the repaint.
  updateGeometry();
  update();
}

void InteractiveGlassButton::setDestructive(bool destructive) {
  destructive_ = destructive;
  update();
}

int InteractiveGlassButton::contentWidth() const {
  const QFontMetrics metrics(font());
  int width = 0;
  // A gap goes before each part but the first. Symbol, a 40-px title and dot give 16 + 6 + 40 + 6
  // + 6 = 74; symbol and dot alone give 16 + 5 + 6 = 27.
  const auto add = [&](int part) { width += (width > 0 ? gap() : 0) + part; };
  if (!icon().isNull()) add(16);
  if (!text().isEmpty()) add(metrics.horizontalAdvance(text()));
  if (dot_) add(dotSize);
  return width;
}

QSize InteractiveGlassButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {contentWidth() + 2 * horizontalPadding,
          std::max(metrics.height(), 16) + 2 * verticalPadding};
}

// Tests the full capsule, not the shrunken one drawn while held down, so the press itself can't
// move the edge away from the pointer.
bool InteractiveGlassButton::hitButton(const QPoint& position) const {
  return capsule(QRectF(rect())).contains(position);
}

void InteractiveGlassButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const QPointF centre = QRectF(rect()).center();
  // Moving the origin to the centre and back makes the button shrink towards its middle instead of
  // its top left corner.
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
  // The label is centred as one group: symbol, title, dot.
  double x = shape.center().x() - contentWidth() / 2.0;
  const double middle = shape.center().y();
  if (!icon().isNull()) {
    icon().paint(&painter, QRect(int(x), int(middle) - 8, 16, 16), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
    x += 16 + gap();
  }
  if (!text().isEmpty()) {
    const int width = QFontMetrics(font()).horizontalAdvance(text());
    const QColor glass = Contrast::over(Theme::color(ColorRole::material),
                                        Theme::color(ColorRole::windowBackground));
    QColor ink = destructive_ ? Theme::readable(Theme::color(ColorRole::red), glass)
                              : Theme::color(ColorRole::primaryText);
    // Comes after the choice of red, so a disabled destructive button looks disabled.
    if (!isEnabled()) ink = Theme::color(ColorRole::tertiaryText);
    painter.setPen(ink);
    painter.setFont(font());
    // The extra pixel leaves room for rounding in the measured width, so the last letter isn't
    // clipped.
    painter.drawText(QRectF(x, shape.top(), width + 1, shape.height()), Qt::AlignVCenter, text());
    x += width + gap();
  }
  if (dot_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*dot_);
    painter.drawEllipse(QRectF(x, middle - dotSize / 2.0, dotSize, dotSize));
  }
}

}  // namespace varno
