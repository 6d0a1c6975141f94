#include "Views/Components/InspectorIsland.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// The strip that takes the pointer; draws the grip while hovered.
class Handle final : public QWidget {
 public:
  Handle(const bool& visible, QWidget* parent) : QWidget(parent), visible_(visible) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!visible_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF grip(width() / 2.0 - 2, height() / 2.0 - 16, 4, 32);
    QPainterPath path;
    path.addRoundedRect(grip, 2, 2);
    painter.fillPath(path, Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.45));
  }

 private:
  const bool& visible_;
};

}  // namespace

InspectorIsland::InspectorIsland(std::function<double()> width,
                                 std::function<void(double)> setWidth, double minWidth,
                                 double maxWidth, std::function<void(double)> onCommit,
                                 QWidget* parent)
    : QFrame(parent),
      drag_(width, [this, setWidth](double value) {
        setWidth(value);
        setFixedWidth(int(value));
      },
            minWidth, maxWidth, std::move(onCommit)) {
  setObjectName(QStringLiteral("inspectorIsland"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  handle_ = new Handle(hovering_, this);
  handle_->setObjectName(QStringLiteral("inspectorResizeHandle"));
  handle_->setCursor(Qt::SplitHCursor);
  handle_->setAttribute(Qt::WA_Hover);
  handle_->installEventFilter(this);
  setFixedWidth(int(width()));
}

void InspectorIsland::setContent(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  content->setParent(this);
  layout()->addWidget(content);
  handle_->raise();
}

bool InspectorIsland::eventFilter(QObject* watched, QEvent* event) {
  if (watched == handle_) {
    switch (event->type()) {
      case QEvent::Enter:
        hovering_ = true;
        handle_->update();
        break;
      case QEvent::Leave:
        hovering_ = false;
        handle_->update();
        break;
      case QEvent::MouseButtonPress:
        pressed_ = true;
        pressX_ = static_cast<QMouseEvent*>(event)->globalPosition().x();
        return true;
      case QEvent::MouseMove:
        if (pressed_) {
          const double x = static_cast<QMouseEvent*>(event)->globalPosition().x();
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

void InspectorIsland::paintEvent(QPaintEvent*) {
  handle_->setGeometry(0, 0, handleWidth, height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, 14, 14);
  painter.fillPath(path, Theme::color(ColorRole::controlBackground));
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.5), 1));
  painter.drawPath(path);
}

}  // namespace varno
