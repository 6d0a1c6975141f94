#include "Views/Shell/OverlayHost.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "Views/Components/Theme.hpp"

namespace varno {

OverlayHost::OverlayHost(QWidget* host) : QWidget(host) {
  setObjectName(QStringLiteral("overlayHost"));
  setFocusPolicy(Qt::StrongFocus);
  host->installEventFilter(this);
  setGeometry(host->rect());
  hide();
}

void OverlayHost::present(const MakeContent& make) {
  dismiss();
  QPointer<OverlayHost> self(this);
  show(make([self] {
    if (self) self->dismiss();
  }));
}

void OverlayHost::presentPopover(const MakeContent& make, const QRect& anchor,
                                 std::function<void()> onClosed) {
  dismiss();
  QPointer<OverlayHost> self(this);
  QWidget* content = make([self] {
    if (self) self->dismiss();
  });
  anchor_ = anchor;
  onClosed_ = std::move(onClosed);
  show(content);
  setFocus();
}

void OverlayHost::show(QWidget* content) {
  content_ = content;
  if (!content) {
    anchor_.reset();
    onClosed_ = nullptr;
    return;
  }
  content->setParent(this);
  // A popover grows and shrinks with its rows (an action's outcome adds a line).
  if (anchor_) content->installEventFilter(this);
  content->adjustSize();
  setGeometry(parentWidget()->rect());
  layoutContent();
  content->show();
  QWidget::show();
  raise();
}

void OverlayHost::dismiss() {
  if (content_) content_->deleteLater();
  content_ = nullptr;
  anchor_.reset();
  hide();
  if (auto closed = std::exchange(onClosed_, nullptr)) closed();
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutContent();
  }
  if (content_ && watched == content_.data() && event->type() == QEvent::LayoutRequest) {
    layoutContent();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayHost::layoutContent() {
  if (!content_) return;
  if (anchor_) {
    // A popover keeps its own size; only its place follows the anchor.
    QSize size = content_->sizeHint().expandedTo(content_->minimumSizeHint());
    // Wrapped lines need the height of the popover's own width.
    if (content_->hasHeightForWidth()) size.setHeight(content_->heightForWidth(size.width()));
    content_->resize(size);
    const int x = std::clamp(anchor_->center().x() - content_->width() / 2, 8,
                             std::max(8, width() - content_->width() - 8));
    // Below the anchor, or above it when the window ends first (the sidebar's foot, the island).
    int y = anchor_->bottom() + 6;
    const int above = anchor_->top() - 6 - content_->height();
    if (y + content_->height() > height() - 8 && above >= 8) y = above;
    content_->move(x, y);
    return;
  }
  const QSize size = content_->sizeHint().boundedTo(rect().size() - QSize(40, 40));
  content_->resize(size.expandedTo(content_->minimumSizeHint()));
  content_->move((width() - content_->width()) / 2, (height() - content_->height()) / 3);
}

void OverlayHost::paintEvent(QPaintEvent*) {
  if (anchor_) return;
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, Theme::isDark() ? 110 : 60));
}

void OverlayHost::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // A click beside a popover closes it; a sheet closes only through its own buttons.
  if (anchor_) dismiss();
}

void OverlayHost::keyPressEvent(QKeyEvent* event) {
  if (anchor_ && event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace varno
