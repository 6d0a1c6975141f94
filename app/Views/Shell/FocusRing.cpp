#include "Views/Shell/FocusRing.hpp"

#include <QEvent>
#include <QPainter>

#include "Views/Components/Theme.hpp"

namespace varno {

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("focusRing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::follow(QWidget* target) {
  if (target_ == target) {
    place();
    return;
  }
  if (target_) target_->removeEventFilter(this);
  target_ = target;
  if (target_) target_->installEventFilter(this);
  place();
}

void FocusRing::place() {
  QWidget* host = parentWidget();
  if (!target_ || !host || !target_->isVisible()) {
    hide();
    return;
  }
  const QRect area(target_->mapTo(host, QPoint(0, 0)), target_->size());
  setGeometry(area.adjusted(-outset, -outset, outset, outset));
  show();
  raise();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_.data()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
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
  const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  const double radius = std::min(8.0, ring.height() / 2);
  painter.drawRoundedRect(ring, radius, radius);
}

}  // namespace varno
