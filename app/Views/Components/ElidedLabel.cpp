#include "Views/Components/ElidedLabel.hpp"

#include <QPainter>

namespace varno {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  // Up to the width the whole text needs, and down to a few characters when crowded.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), mode_, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, sizeHint().height()};
}

int ElidedLabel::widthKeeping(int characters) const {
  const QString whole = text();
  const QFontMetrics metrics = fontMetrics();
  const int margins = contentsMargins().left() + contentsMargins().right();
  if (whole.size() <= characters) return metrics.horizontalAdvance(whole) + margins;
  const QString ellipsis = QStringLiteral("\u2026");
  QString kept;
  switch (mode_) {
    case Qt::ElideLeft:
      kept = ellipsis + whole.right(characters);
      break;
    case Qt::ElideMiddle:
      kept = whole.left(characters - characters / 2) + ellipsis + whole.right(characters / 2);
      break;
    default:
      kept = whole.left(characters) + ellipsis;
      break;
  }
  // One more pixel, so the label's own eliding at this width keeps every one of them.
  return metrics.horizontalAdvance(kept) + margins + 1;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  setToolTip(shownText() == text() ? QString() : text());
}

}  // namespace varno
