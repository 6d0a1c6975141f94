/*
 * Breaks plain text into lines for a given width and paints them one under another. linesFor()
 * does the breaking for both heightForWidth() and paintEvent(), so the height asked for and the
 * lines drawn agree at the same width. No lines are cached: each call lays the text out again from
 * the current text and font, so a new text needs only updateGeometry() and update().
 */
#include "Views/Components/WrappedTextLabel.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace varno {

WrappedTextLabel::WrappedTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth() only when the policy has this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedTextLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void WrappedTextLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  // Alignment doesn't move the line breaks, so the size hints still hold.
  update();
}

QStringList WrappedTextLabel::linesFor(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  // A line feed in the text starts a new line; within a paragraph the text breaks between
  // words, or anywhere in a word wider than the line.
  for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width decides how much text the line takes, so it must be set before the length is
      // read or the next line is created.
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength());
      any = true;
    }
    layout.endLayout();
    if (!any) lines << QString();
  }
  return lines;
}

int WrappedTextLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // Empty text, or a width used up by the margins, still counts as one line.
  const int lines =
      std::max<int>(1, int(linesFor(width - margins.left() - margins.right()).size()));
  return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappedTextLabel::sizeHint() const {
  // As wide as the text on one line, up to forty average characters; as high as it then needs.
  const int widest = fontMetrics().horizontalAdvance(text_) + 1;
  // With an average character 7 wide the cap is 280, so a text 500 wide asks for 280 and the
  // height of its wrapped lines.
  const int width = std::min(widest, fontMetrics().averageCharWidth() * 40);
  return {width, heightForWidth(width)};
}

QSize WrappedTextLabel::minimumSizeHint() const {
  const int width =
      std::min(fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().averageCharWidth() * 4);
  return {width, fontMetrics().lineSpacing()};
}

void WrappedTextLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  const QRect area = contentsRect();
  const int spacing = fontMetrics().lineSpacing();
  int y = area.top();
  // Only the horizontal part is used; the lines start at the top whatever the vertical alignment.
  const Qt::Alignment horizontal = alignment_ & Qt::AlignHorizontal_Mask;
  for (const QString& line : linesFor(area.width())) {
    painter.drawText(QRect(area.left(), y, area.width(), spacing),
                     int(horizontal) | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += spacing;
  }
}

void WrappedTextLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace varno
