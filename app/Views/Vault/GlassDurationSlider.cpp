/*
 * Draws the remember slider and turns pointer and keyboard input into a stop index. Presses and
 * moves go through dragTo, which keeps the raw pointer position in dragX_, while release clears it
 * so that the knob rests on index_ again. Both paths and the keys end in change, the one place
 * that calls onChange_. DurationSliderGeometry maps between positions and stops from the current
 * width, so nothing needs recomputing after a resize.
 */
#include "Views/Vault/GlassDurationSlider.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ViewModels/Vault/ApprovalViewModel.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

constexpr int kSliderKnob = int(DurationSliderGeometry::knob);
constexpr int kSliderLastStop = ApprovalViewModel::stopCount - 1;

void fillSliderCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
  QPainterPath path;
  path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  painter.fillPath(path, color);
}

}  // namespace

GlassDurationSlider::GlassDurationSlider(QWidget* parent)
    : QWidget(parent), accent_(Theme::color(ColorRole::accent)) {
  setObjectName(QStringLiteral("durationSlider"));
  // Leaves 2 points above and below the knob; its shadow, grown by 1 and moved down by 1, uses up
  // the lower 2.
  setFixedHeight(kSliderKnob + 4);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void GlassDurationSlider::setIndex(int index) {
  index_ = std::clamp(index, 0, kSliderLastStop);
  update();
}

void GlassDurationSlider::setAccent(const QColor& accent) {
  accent_ = accent;
  update();
}

double GlassDurationSlider::knobCenter() const {
  return DurationSliderGeometry(width()).knobCenter(dragX_, index_);
}

QSize GlassDurationSlider::sizeHint() const { return {240, kSliderKnob + 4}; }
QSize GlassDurationSlider::minimumSizeHint() const { return {kSliderKnob * 3, kSliderKnob + 4}; }

void GlassDurationSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double half = kSliderKnob / 2.0;
  const double middle = height() / 2.0;
  const double x = knobCenter();
  const double trackTop = middle - trackHeight / 2.0;
  fillSliderCapsule(painter, QRectF(half, trackTop, std::max(width() - 2 * half, 0.0), trackHeight),
                    Theme::color(ColorRole::quaternaryText));
  // With the knob centred at half its width the filled part would be 0 wide, so it is held at 0.1.
  fillSliderCapsule(painter, QRectF(half, trackTop, std::max(x - half, 0.1), trackHeight),
                    Theme::withAlpha(accent_, 0.85));

  const QRectF knob(x - half, middle - half, kSliderKnob, kSliderKnob);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.25 / 2)));
  painter.drawEllipse(knob.translated(0, 1).adjusted(-1, -1, 1, 1));
  painter.setBrush(accent_);
  painter.setPen(QPen(QColor(255, 255, 255, 128), 1.5));
  // Inset by half the 1.5 pen, so the outline stays within the knob's rectangle.
  painter.drawEllipse(knob.adjusted(0.75, 0.75, -0.75, -0.75));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::withAlpha(accent_, 0.5), 2));
    painter.drawEllipse(knob.adjusted(-2.5, -1.5, 2.5, 1.5));
  }
}

void GlassDurationSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragTo(event->position().x());
}

void GlassDurationSlider::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no button of its own, so the held buttons are tested instead.
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  dragTo(event->position().x());
}

void GlassDurationSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The knob snaps onto the stop under the pointer.
  dragX_.reset();
  // dragX_ is already empty here, so a callback that asks for knobCenter gets the resting place.
  // The update after it is still needed: change returns early when the stop is the same, yet the
  // knob has to leave the pointer.
  change(DurationSliderGeometry(width()).stopAt(event->position().x()));
  update();
}

void GlassDurationSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      // At stop 0 this passes -1, which change clamps back to 0 and drops without a callback.
      change(index_ - 1);
      return;
    case Qt::Key_Right:
    case Qt::Key_Up:
      change(index_ + 1);
      return;
    case Qt::Key_Home:
      change(0);
      return;
    case Qt::Key_End:
      change(kSliderLastStop);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void GlassDurationSlider::dragTo(double x) {
  dragX_ = x;
  change(DurationSliderGeometry(width()).stopAt(x));
  update();
}

// index_ is stored before the callback runs, so a handler that reads index() or calls setIndex
// works on the new stop.
void GlassDurationSlider::change(int index) {
  index = std::clamp(index, 0, kSliderLastStop);
  if (index == index_) return;
  index_ = index;
  update();
  if (onChange_) onChange_(index_);
}

}  // namespace varno
