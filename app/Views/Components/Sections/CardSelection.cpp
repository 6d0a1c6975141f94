/*
 * Gives a widget its selected look through one overlay child, made on the first call and found
 * again by object name on later ones. The overlay holds the state and radius, watches its host's
 * events, and refits its own geometry, stacking and the host's mask whenever either changes.
 */
#include "Views/Components/Sections/CardSelection.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QPainterPath roundedShape(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// Draws the fill and the border over its host, follows its size and keeps the host's mask.
class SelectionOverlay final : public QWidget {
 public:
  explicit SelectionOverlay(QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("cardSelectionOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    host->installEventFilter(this);
  }

  void set(bool selected, double radius) {
    selected_ = selected;
    radius_ = radius;
    follow();
  }
  bool selected() const { return selected_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // ChildAdded matters because a new child is stacked on top and would cover the tint; follow()
    // raises the overlay again. The event is only watched, so the host still handles it.
    if (watched == parent() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
      follow();
    }
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent*) override {
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Theme::color(ColorRole::accent);
    painter.fillPath(roundedShape(QRectF(rect()), radius_), Theme::withAlpha(tint, 0.12));
    // 1.5 wide, wholly inside the shape: its centre line runs 0.75 in from the edge.
    painter.setPen(QPen(tint, 1.5));
    // The radius shrinks by the same 0.75 as the rectangle, keeping the corners concentric with
    // the fill: 12 becomes 11.25.
    painter.drawPath(
        roundedShape(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_ - 0.75));
  }

 private:
  void follow() {
    auto* host = parentWidget();
    setGeometry(host->rect());
    raise();
    // Replaces whatever mask the host had, and does so when unselected too.
    host->setMask(QRegion(roundedShape(QRectF(host->rect()), radius_).toFillPolygon().toPolygon()));
    update();
  }

  bool selected_ = false;
  double radius_ = 0;
};

// The class has no Q_OBJECT, so the name is what identifies the overlay: no other direct child may
// use it. Looking at direct children only keeps a nested card's overlay from being taken for its
// container's.
SelectionOverlay* overlayOf(const QWidget* widget) {
  return widget->findChild<SelectionOverlay*>(QStringLiteral("cardSelectionOverlay"),
                                              Qt::FindDirectChildrenOnly);
}

}  // namespace

void applyCardSelection(QWidget* widget, bool isSelected, double radius) {
  auto* overlay = overlayOf(widget);
  if (!overlay) {
    overlay = new SelectionOverlay(widget);
    // A child added to a widget already on screen stays hidden until shown.
    overlay->show();
  }
  overlay->set(isSelected, radius);
}

bool cardSelectionShown(const QWidget* widget) {
  const auto* overlay = overlayOf(widget);
  return overlay && overlay->selected();
}

}  // namespace varno
