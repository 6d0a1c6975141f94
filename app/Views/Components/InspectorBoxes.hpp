#pragma once

#include <QColor>
#include <QWidget>
#include <string>

class QLabel;

namespace varno {

// A boxed note across the inspector: the symbol and the text in the caption font, inside 10 of
// padding, on `color` at 10 % with corners of 8. The text is in `color` when prominent, else in
// the secondary colour; it wraps onto as many lines as it needs.
class InspectorCallout final : public QWidget {
 public:
  InspectorCallout(const QString& text, const std::string& symbol, const QColor& color,
                   bool prominent, QWidget* parent = nullptr);

  QColor textColor() const { return textColor_; }
  QColor fillColor() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor textColor_;
  QColor fill_;
};

// A warning across the inspector: the symbol and the title (callout font, semibold, in `color`)
// over the message (caption, secondary), inside 12 of padding, on `color` at 10 % with corners of
// 10 and a 1-px border of `color` at 30 %.
class InspectorWarningBox final : public QWidget {
 public:
  InspectorWarningBox(const QString& title, const QString& message, const std::string& symbol,
                      const QColor& color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// A symbol before a word-wrapped text, the symbol as tall as the font's first line.
QWidget* makeSymbolLabel(const std::string& symbol, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent);

}  // namespace varno
