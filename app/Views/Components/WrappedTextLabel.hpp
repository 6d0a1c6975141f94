#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace varno {

// A whole text on as many lines as it needs, broken between words or, for a word wider than
// the line (a long path, a command line), anywhere: never cut and never shortened, so every
// character of a path stays in sight. Its height follows its width.
class WrappedTextLabel final : public QWidget {
 public:
  explicit WrappedTextLabel(const QString& text, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  void setAlignment(Qt::Alignment alignment);
  // The lines as drawn at the current width.
  QStringList shownLines() const { return linesFor(contentsRect().width()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QStringList linesFor(int width) const;

  QString text_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace varno
