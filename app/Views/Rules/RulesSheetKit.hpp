#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <string_view>

#include "Views/Components/Theme.hpp"

class QPushButton;

namespace varno {

// The pieces both rules sheets draw alike.

// A rounded fill behind its children (a panel, a badge, the preview box); a radius below zero
// draws a capsule.
class RulesFill final : public QWidget {
 public:
  RulesFill(QColor fill, double radius, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  double radius_;
};

// A sheet's frame: the window background on a rounded rectangle with a separator border.
class RulesSheetFrame : public QFrame {
 public:
  explicit RulesSheetFrame(QWidget* parent = nullptr) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Plain text in a style and colour, one line unless it wraps.
QLabel* rulesSheetLabel(const QString& text, TextStyle style, const QColor& color,
                        QWidget* parent, bool wraps = false, QFont::Weight weight = QFont::Normal);
// A symbol at `size`, tinted; held in a column `frameWidth` wide when given.
QLabel* rulesSheetSymbol(std::string_view symbol, const QColor& color, int size, QWidget* parent,
                         int frameWidth = 0);
// The header row: the symbol in the accent tint, the title (headline) over a caption
// (secondary, wrapping), which is returned to be filled.
QLabel* addRulesSheetHeader(QFrame* sheet, std::string_view symbol, std::string_view title,
                            const QString& titleName, const QString& captionName);
// A footer button in the sheets' looks; its title is shown as written ("&" is no shortcut mark).
QPushButton* rulesSheetButton(std::string_view title, const QString& name, bool prominent,
                              QWidget* parent);

}  // namespace varno
