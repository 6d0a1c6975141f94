#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace varno {

// Wrapped text cut to at most `maxLines` lines, the last ending in "…" when text remains; the
// tooltip then holds the whole text. It always asks for the height of `maxLines` lines, so cells
// that hold it line up whatever their text.
class LineLimitedLabel final : public QWidget {
 public:
  LineLimitedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // The lines as drawn at the current width.
  QStringList shownLines() const { return linesFor(contentsRect().width()); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QStringList linesFor(int width) const;
  void refreshToolTip();

  QString text_;
  int maxLines_;
};

}  // namespace varno
