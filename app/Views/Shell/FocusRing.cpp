/*
 * Keeps an outline placed over a target widget by filtering the events of the target and its
 * ancestors. Following a new target swaps the filters, and each relevant event leads to place,
 * which recomputes the geometry or hides the ring.
 */
#include "Views/Shell/FocusRing.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "Views/Components/Theme.hpp"

namespace varno {

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("focusRing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

namespace {

constexpr const char* kCapsuleProperty = "focusRingCapsule";

}  // namespace

void FocusRing::markCapsule(QWidget* control) {
  if (control) control->setProperty(kCapsuleProperty, true);
}

void FocusRing::follow(QWidget* target) {
  if (target_ == target) {
    place();
    return;
  }
  unwatch();
  target_ = target;
  watch();
  place();
}

void FocusRing::watch() {
  // A control that goes (a section's group replaced) takes its ring with it.
  if (target_) targetGone_ = connect(target_, &QObject::destroyed, this, [this] { hide(); });
  QWidget* host = parentWidget();
  for (QWidget* widget = target_; widget && widget != host; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.emplace_back(widget);
    // Beyond a window, parent positions no longer carry the target.
    if (widget->isWindow()) break;
  }
}

void FocusRing::unwatch() {
  disconnect(targetGone_);
  for (const auto& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
}

void FocusRing::place() {
  QWidget* host = parentWidget();
  // The host must be an ancestor, or mapTo has no valid result.
  if (!target_ || !host || !target_->isVisible() || !host->isAncestorOf(target_)) {
    hide();
    return;
  }
  const QRect area(target_->mapTo(host, QPoint(0, 0)), target_->size());
  // A 100 by 30 control gets a 106 by 36 ring widget, 3 larger on each side.
  setGeometry(area.adjusted(-outset, -outset, outset, outset));
  show();
  raise();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  const bool watching = std::any_of(watched_.begin(), watched_.end(),
                                    [watched](const auto& widget) { return widget == watched; });
  if (watching) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
      case QEvent::ParentChange: {
        // Another chain of ancestors now carries the target.
        QPointer<QWidget> target = target_;
        // Works from the recorded list, so the old ancestors lose their filters although the
        // parent chain has already changed.
        unwatch();
        target_ = target;
        watch();
        place();
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Theme::withAlpha(Theme::color(ColorRole::accent), 0.85), 2.5);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The 2.5 wide pen reaches 1.25 either side of this line, so an inset of 1.5 keeps it uncut and,
  // ending at 2.75, just clear of the control.
  const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  const bool capsule = target_ && target_->property(kCapsuleProperty).toBool();
  // For the 106 by 36 ring the line is 33 high: a capsule gets radius 16.5, other shapes 8. Low
  // controls get half their height.
  const double radius = capsule ? ring.height() / 2 : std::min(8.0, ring.height() / 2);
  painter.drawRoundedRect(ring, radius, radius);
}

}  // namespace varno
