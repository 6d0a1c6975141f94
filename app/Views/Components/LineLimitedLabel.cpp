/*
 * Draws a text in at most a fixed number of lines and shortens the last one when more text
 * remains. linesFor() does the wrapping for a given width, and painting puts one string on each
 * line. The tooltip follows the same lines, so it is worked out again when the text or the size
 * changes.
 */
#include "Views/Components/LineLimitedLabel.hpp"

#include <QPainter>
#include <QTextLayout>

namespace varno {

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)) {
  // The layout may give the label any width, whatever its hint, while the height stays at the
  // hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The size hint doesn't depend on the text, so a repaint is enough and no new layout is asked for.
void LineLimitedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  refreshToolTip();
  update();
}

QSize LineLimitedLabel::sizeHint() const {
  // Reserves the height of all permitted lines even for a short text.
  return {fontMetrics().averageCharWidth() * 40, fontMetrics().lineSpacing() * maxLines_};
}

QSize LineLimitedLabel::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 4, sizeHint().height()};
}

QStringList LineLimitedLabel::linesFor(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  // Line breaks in the text count as spaces: the cut is by lines drawn, not by paragraphs.
  QString flat = text_;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(flat, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (lines.size() < maxLines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const int start = line.textStart();
    const bool last = lines.size() == maxLines_ - 1;
    // The last permitted line takes everything from its start to the end of the text and lets
    // elidedText cut it to the width. With two lines allowed and text for three, the second holds
    // the rest, ending in an ellipsis.
    if (last && start + line.textLength() < flat.size()) {
      lines << fontMetrics().elidedText(flat.mid(start).trimmed(), Qt::ElideRight, width);
      break;
    }
    // Trimming drops the space at which the line was wrapped.
    lines << flat.mid(start, line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  const QRect area = contentsRect();
  const int spacing = fontMetrics().lineSpacing();
  int y = area.top();
  for (const auto& line : shownLines()) {
    painter.drawText(QRect(area.left(), y, area.width(), spacing),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += spacing;
  }
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshToolTip();
}

void LineLimitedLabel::refreshToolTip() {
  const QStringList lines = shownLines();
  const bool cut = !lines.isEmpty() && lines.last().endsWith(QStringLiteral("…"));
  // An uncut text gets an empty tooltip, which shows none.
  setToolTip(cut ? text_ : QString());
}

}  // namespace varno
