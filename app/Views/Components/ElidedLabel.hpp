#pragma once

#include <QLabel>

namespace varno {

// One line of text that shortens itself with "…" where told (middle or end) when it has less
// room than it needs; text() stays whole and the tooltip shows it when shortened.
class ElidedLabel final : public QLabel {
 public:
  ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

  Qt::TextElideMode elideMode() const { return mode_; }
  // The text as drawn at the current width.
  QString shownText() const;
  QSize minimumSizeHint() const override;

  // The width this label's text takes when cut to its first `characters` (and "…", as the label
  // elides); the whole width when the text is no longer.
  int widthKeeping(int characters) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Qt::TextElideMode mode_;
};

}  // namespace varno
