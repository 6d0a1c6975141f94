/*
 * Draws a rounded card with a resize strip on its leading edge and turns mouse drags on that strip
 * into width changes. Events on the strip reach eventFilter, which hands the distance moved to the
 * drag object; the setter given to that object stores the new width with the host and then calls
 * syncWidth, which reads it back through the host's getter. Hovering takes a separate path:
 * setHovering moves the grip opacity towards 0 or 1, and the strip paints itself from that value.
 */
#include "Views/Components/InspectorIsland.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "Views/Components/Motion.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// The strip that takes the pointer; draws the grip at the island's grip opacity.
class Handle final : public QWidget {
 public:
  // Keeps a reference to the island's opacity, not a copy, so a plain update() of the strip is
  // enough to draw the current value.
  Handle(const double& opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    // Centres the grip in the strip: at 12 × 600 it starts at x 4, y 284.
    const QRectF grip(width() / 2.0 - 2, height() / 2.0 - 16, 4, 32);
    QPainterPath path;
    path.addRoundedRect(grip, 2, 2);
    painter.fillPath(path, Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.45));
  }

 private:
  const double& opacity_;
};

}  // namespace

InspectorIsland::InspectorIsland(std::function<double()> width,
                                 std::function<void(double)> setWidth, double minWidth,
                                 double maxWidth, std::function<void(double)> onCommit,
                                 QWidget* parent)
    : QFrame(parent),
      width_(width),
      drag_(
          width,
          [this, setWidth](double value) {
            // The host must have the new value before syncWidth reads it back, or the card would
            // lag one step behind the drag.
            setWidth(value);
            syncWidth();
          },
          minWidth, maxWidth, std::move(onCommit)) {
  setObjectName(QStringLiteral("inspectorIsland"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  handle_ = new Handle(gripOpacity_, this);
  handle_->setObjectName(QStringLiteral("inspectorResizeHandle"));
  // The split cursor is the handle's own: it shows over the strip and nowhere else.
  handle_->setCursor(Qt::SplitHCursor);
  handle_->setAttribute(Qt::WA_Hover);
  handle_->installEventFilter(this);
  gripFade_ = new QVariantAnimation(this);
  gripFade_->setDuration(150);
  gripFade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(gripFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    gripOpacity_ = value.toDouble();
    handle_->update();
  });
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.18)));
  shadow->setBlurRadius(14);
  shadow->setOffset(0, 6);
  setGraphicsEffect(shadow);
  syncWidth();
}

void InspectorIsland::syncWidth() { setFixedWidth(int(std::lround(width_()))); }

// Takes over the widget as a child and drops the previous one once control is back in the event
// loop. A newly added child lies above its siblings, so the handle is raised again to keep getting
// the pointer.
void InspectorIsland::setContent(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  content->setParent(this);
  layout()->addWidget(content);
  handle_->raise();
}

void InspectorIsland::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  const double target = hovering ? 1.0 : 0.0;
  if (Motion::enabled()) {
    gripFade_->stop();
    // Starts from the opacity drawn now, so leaving halfway through a fade, say at 0.4, runs from
    // 0.4 to 0 without a jump.
    gripFade_->setStartValue(gripOpacity_);
    gripFade_->setEndValue(target);
    gripFade_->start();
  } else {
    gripOpacity_ = target;
    handle_->update();
  }
}

bool InspectorIsland::eventFilter(QObject* watched, QEvent* event) {
  if (watched == handle_) {
    switch (event->type()) {
      case QEvent::Enter:
        setHovering(true);
        break;
      case QEvent::Leave:
        setHovering(false);
        break;
      case QEvent::MouseButtonPress:
        pressed_ = true;
        pressX_ = static_cast<QMouseEvent*>(event)->globalPosition().x();
        return true;
      case QEvent::MouseMove:
        if (pressed_) {
          // Measured in global coordinates, so the island's own change of width never feeds back.
          const double x = static_cast<QMouseEvent*>(event)->globalPosition().x();
          // The first pixel of movement starts a drag, so a plain click changes nothing. Once
          // dragging, smaller distances count too, which lets the pointer return to where it was
          // pressed. A press at 500 moved to 470 reports -30.
          if (std::abs(x - pressX_) >= 1 || drag_.dragging()) drag_.changed(x - pressX_);
        }
        return true;
      case QEvent::MouseButtonRelease:
        if (pressed_ && drag_.dragging()) drag_.ended();
        pressed_ = false;
        return true;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void InspectorIsland::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  handle_->setGeometry(0, 0, handleWidth, height());
  handle_->raise();
}

void InspectorIsland::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  painter.fillPath(shape, Theme::color(ColorRole::material));
  // The border lies inside the edge.
  QPainterPath inner;
  // A 1-px pen covers half a pixel on each side of its path, so the path is inset by 0.5 and its
  // radius reduced to 19.5 to follow the outer corner.
  inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                       cornerRadius - 0.5);
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.5), 1));
  painter.drawPath(inner);
}

}  // namespace varno
