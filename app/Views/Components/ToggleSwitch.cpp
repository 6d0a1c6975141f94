/*
 * Paints a checkable button as a track with a knob, leaving clicks, keys and the checked state to
 * QAbstractButton.
 */
#include "Views/Components/ToggleSwitch.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Theme.hpp"

namespace varno {

ToggleSwitch::ToggleSwitch(Size size, QWidget* parent) : QAbstractButton(parent), size_(size) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
  // Two px around the track leave room for the focus ring.
  return size_ == Size::mini ? QSize(30, 19) : QSize(38, 24);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
  const double radius = track.height() / 2;
  QColor fill =
      isChecked() ? Theme::color(ColorRole::accentFill) : Theme::color(ColorRole::separator);
  if (!isEnabled()) fill = Theme::withAlpha(fill, 0.4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);
  const double knob = track.height() - 4;
  // At the mini size of 30 by 19 the track is 26 by 15 and the knob 11 across; it starts at x = 4
  // when off and at 28 - 2 - 11 = 15 when on.
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setBrush(QColor(Qt::white));
  painter.setPen(QPen(Theme::withAlpha(QColor(Qt::black), 0.15), 0.5));
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::accent), 0.6), 1.5));
    // Set in by 0.75, the 1.5 wide pen just reaches the widget's edge. The ring runs 1.25 outside
    // the track, so its radius grows by the same 1.25.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 1.25,
                            radius + 1.25);
  }
}

}  // namespace varno
