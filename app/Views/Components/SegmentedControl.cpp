/*
 * Draws a row of segments as one capsule and keeps one of them chosen. Clicks on invisible child
 * buttons and keys pressed on the control both go through choose(), which sets the index and the
 * buttons' checked states and then calls the callback if the index changed. layoutButtons() places
 * the buttons and paintEvent() draws from their geometry, so picture and click areas agree at
 * scale 1. The scale changes the drawing alone, not the buttons.
 */
#include "Views/Components/SegmentedControl.hpp"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "Views/Components/Motion.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

constexpr int kHeight = 24;
// Counted on both sides of a segment's content.
constexpr int kPadding = 10;
constexpr int kIconSize = 14;
constexpr int kIconGap = 5;
// The room between the capsule's edge and the segments, on all four sides.
constexpr int kInset = 2;

// The segments are drawn by the control as one picture; the buttons only take the clicks.
class SegmentButton final : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so the empty body is needed for the class to
  // be created at all.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The control is the Tab stop, not each segment: a stop on the chosen segment, where Space
  // would change nothing, reads as a dead key.
  setFocusPolicy(Qt::TabFocus);
  // buttons_ gets one entry per segment in the same order; layout and painting index both lists
  // with the same number.
  for (int index = 0; index < int(segments_.size()); ++index) {
    auto* button = new SegmentButton(this);
    button->setObjectName(segments_[std::size_t(index)].objectName);
    button->setAccessibleName(segments_[std::size_t(index)].title);
    button->setCheckable(true);
    // A click must not move the focus to a button, because the keys are handled by the control.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QAbstractButton::clicked, this, [this, index] { choose(index); });
    buttons_.push_back(button);
  }
  // No callback can be set yet, so the first choice is silent. Without segments this does nothing.
  setCurrentIndex(0);
}

void SegmentedControl::setCurrentIndex(int index) {
  // An index out of range leaves the current choice as it is.
  if (index < 0 || index >= int(buttons_.size())) return;
  current_ = index;
  for (int each = 0; each < int(buttons_.size()); ++each) {
    buttons_[std::size_t(each)]->setChecked(each == index);
  }
  // The chosen segment's fill is drawn by the control, so the control has to repaint.
  update();
}

void SegmentedControl::choose(int index) {
  if (index < 0 || index >= int(buttons_.size())) return;
  // Compared before setCurrentIndex() overwrites current_.
  const bool changed = index != current_;
  // Needed even when the index is unchanged: a click on the chosen, checkable button has just
  // unchecked it, and this checks it again.
  setCurrentIndex(index);
  if (changed && onChanged_) onChanged_(index);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
  const int count = int(buttons_.size());
  // Arrow keys may carry the keypad modifier, so it is masked out; with another modifier held the
  // key goes to the base class.
  if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  switch (event->key()) {
    case Qt::Key_Left:
      choose(rightToLeft ? std::min(current_ + 1, count - 1) : std::max(current_ - 1, 0));
      break;
    case Qt::Key_Right:
      choose(rightToLeft ? std::max(current_ - 1, 0) : std::min(current_ + 1, count - 1));
      break;
    case Qt::Key_Up:
      // The ends clamp, and choosing the same segment again does not run the callback.
      choose(std::max(current_ - 1, 0));
      break;
    case Qt::Key_Down:
      choose(std::min(current_ + 1, count - 1));
      break;
    case Qt::Key_Home:
      choose(0);
      break;
    case Qt::Key_End:
      choose(count - 1);
      break;
    case Qt::Key_Space:
      // Wraps round: with two segments, 1 becomes (1 + 1) % 2 = 0.
      choose((current_ + 1) % count);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void SegmentedControl::setTargetScale(double scale) {
  // Compared with the target, not the drawn scale, so repeating a request during the animation
  // does not restart it.
  if (scale == targetScale_) return;
  targetScale_ = scale;
  if (!Motion::enabled()) {
    drawnScale_ = scale;
    update();
    return;
  }
  // Made on first use and then reused; the control owns it.
  if (!scaleAnimation_) {
    scaleAnimation_ = new QVariantAnimation(this);
    scaleAnimation_->setDuration(300);
    // An overshooting ease stands in for the spring.
    scaleAnimation_->setEasingCurve(QEasingCurve::OutBack);
    connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      drawnScale_ = value.toDouble();
      update();
    });
  }
  scaleAnimation_->stop();
  // Starts from what is on screen, so a change of target midway does not jump.
  scaleAnimation_->setStartValue(drawnScale_);
  scaleAnimation_->setEndValue(scale);
  scaleAnimation_->start();
}

int SegmentedControl::segmentWidth(const Segment& segment) const {
  // A symbol alone takes 20 + 14 = 34; with a title 40 wide it takes 20 + 14 + 40 + 5 = 79. The
  // gap counts only when both are there.
  int width = 2 * kPadding;
  if (!segment.symbol.empty()) width += kIconSize;
  if (!segment.title.isEmpty()) {
    width += fontMetrics().horizontalAdvance(segment.title);
    if (!segment.symbol.empty()) width += kIconGap;
  }
  return width;
}

QSize SegmentedControl::sizeHint() const {
  int width = 2 * kInset;
  for (const auto& segment : segments_) width += segmentWidth(segment);
  return {width, kHeight};
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutButtons();
}

void SegmentedControl::layoutButtons() {
  // A fixed width wider or narrower than the hint is shared out in proportion.
  const int natural = sizeHint().width() - 2 * kInset;
  const int available = width() - 2 * kInset;
  int x = kInset;
  for (std::size_t index = 0; index < segments_.size(); ++index) {
    // Natural widths 40 and 60 in a control 206 wide share 202: the first gets 40 * 202 / 100 =
    // 80.
    int segment = natural > 0 ? segmentWidth(segments_[index]) * available / natural : 0;
    // The last segment takes the rest, so the rounding of the division leaves no gap: in that
    // example 206 - 2 - 82 = 122.
    if (index + 1 == segments_.size()) segment = width() - kInset - x;
    buttons_[index]->setGeometry(x, kInset, segment, height() - 2 * kInset);
    x += segment;
  }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Scales about the centre: it is moved to the origin, scaled, and moved back.
  painter.translate(centre);
  painter.scale(drawnScale_, drawnScale_);
  painter.translate(-centre);

  // The half pixel keeps the whole 1-px border inside the widget and on pixel centres.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = frame.height() / 2;
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.8), 1));
  painter.setBrush(Theme::withAlpha(Theme::color(ColorRole::quaternaryText), 0.5));
  painter.drawRoundedRect(frame, radius, radius);

  for (std::size_t index = 0; index < segments_.size(); ++index) {
    const QRectF area = buttons_[index]->geometry();
    const bool chosen = int(index) == current_;
    if (chosen) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Theme::color(ColorRole::controlBackground));
      painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
    const auto& segment = segments_[index];
    const QColor ink =
        chosen ? Theme::color(ColorRole::primaryText) : Theme::color(ColorRole::secondaryText);
    // Symbol, gap and title are centred as one group: 14 + 5 + 40 = 59 starts 29.5 left of the
    // centre.
    int content = segment.symbol.empty() ? 0 : kIconSize;
    const int titleWidth = fontMetrics().horizontalAdvance(segment.title);
    if (!segment.title.isEmpty()) content += titleWidth + (content ? kIconGap : 0);
    double x = area.center().x() - content / 2.0;
    if (!segment.symbol.empty()) {
      Symbols::icon(segment.symbol, ink)
          .paint(&painter,
                 QRect(int(x), int(area.center().y() - kIconSize / 2.0), kIconSize, kIconSize));
      x += kIconSize + kIconGap;
    }
    if (!segment.title.isEmpty()) {
      painter.setPen(ink);
      painter.setFont(font());
      // One pixel more than the measured width leaves slack for rounding.
      painter.drawText(QRectF(x, area.top(), titleWidth + 1, area.height()), Qt::AlignVCenter,
                       segment.title);
    }
  }
}

}  // namespace varno
