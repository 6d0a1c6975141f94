#include "Views/Shell/OverlayHost.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Views/Components/Theme.hpp"

namespace varno {

OverlayHost::OverlayHost(QWidget* host) : QWidget(host) {
  setObjectName(QStringLiteral("overlayHost"));
  host->installEventFilter(this);
  setGeometry(host->rect());
  hide();
}

void OverlayHost::present(const MakeContent& make) {
  if (content_) delete content_.data();
  QPointer<OverlayHost> self(this);
  QWidget* content = make([self] {
    if (self) self->dismiss();
  });
  content_ = content;
  if (!content) return;
  content->setParent(this);
  content->adjustSize();
  setGeometry(parentWidget()->rect());
  layoutContent();
  content->show();
  show();
  raise();
}

void OverlayHost::dismiss() {
  if (content_) content_->deleteLater();
  content_ = nullptr;
  hide();
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutContent();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayHost::layoutContent() {
  if (!content_) return;
  const QSize size = content_->sizeHint().boundedTo(rect().size() - QSize(40, 40));
  content_->resize(size.expandedTo(content_->minimumSizeHint()));
  content_->move((width() - content_->width()) / 2, (height() - content_->height()) / 3);
}

void OverlayHost::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, Theme::isDark() ? 110 : 60));
}

void OverlayHost::mousePressEvent(QMouseEvent* event) {
  // A click beside the content is absorbed: a sheet closes through its own buttons.
  event->accept();
}

}  // namespace varno
