#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string_view>

#include "Views/Components/Theme.hpp"

class QHBoxLayout;
class QPushButton;
class QScrollArea;

namespace varno {

// The pieces the clients' sync sheets (skills, rules) draw alike.

// A sheet's ground: the window background on a rounded rectangle with a separator border.
void paintSheetFrame(QWidget* sheet);

// How a sheet's header row is spaced. The defaults are the clients' sync sheets'; the settings
// sheets (Backup, Sync, Export, Import) sit roomier.
struct SheetHeaderLook {
  int horizontalMargin = 12;
  int verticalMargin = 12;
  int spacing = 8;
  int symbolSize = 20;
  int symbolBox = 0;  // a square the symbol is centred in; 0: the symbol's own size
  int titleSpacing = 1;
};

// Adds a sheet's header row to its column layout: the symbol in the accent tint, the title
// (headline, named `titleName`) over `subtitle`, which the caller makes.
void addSheetHeaderRow(QWidget* sheet, std::string_view symbol, std::string_view title,
                       const QString& titleName, QWidget* subtitle, const SheetHeaderLook& look);

// The same with a caption under the title (secondary, wrapping, named `captionName`), which is
// returned to be filled.
QLabel* addSheetHeader(QWidget* sheet, std::string_view symbol, std::string_view title,
                       const QString& titleName, const QString& captionName,
                       const SheetHeaderLook& look = {});

// A rounded fill behind its children (a banner, a badge, a preview box); a radius below zero
// draws a capsule.
class RoundedFill final : public QWidget {
 public:
  RoundedFill(QColor fill, double radius, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  double radius_;
};

// Plain text in a style and colour, one line unless it wraps.
QLabel* sheetLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                   bool wraps = false, QFont::Weight weight = QFont::Normal);
// A symbol at `size`, tinted, at the top of a column `frameWidth` wide when given.
QLabel* sheetSymbol(std::string_view symbol, const QColor& color, int size, QWidget* parent,
                    int frameWidth = 0);
// A row whose symbol sits by the first line of the text that follows it.
QHBoxLayout* sheetSymbolRow(QWidget* holder, int spacing, int leading = 0);

// The safety note under a sync sheet's header: the symbol and the text (caption, secondary,
// wrapping, named `name`) on green at 8 %.
QWidget* safetyBanner(std::string_view symbol, const QString& text, const QString& name,
                      QWidget* parent);

// What a clients' sync sheet (skills, rules) shows besides its rows.
struct SyncSheetTexts {
  std::string_view headerSymbol;
  std::string_view title;
  std::string_view bannerSymbol;
  std::string_view bannerText;
  std::string_view doneTitle;
};
// The parts of a clients' sync sheet it fills itself.
struct SyncSheetParts {
  QLabel* caption = nullptr;     // under the title
  QScrollArea* list = nullptr;   // the clients' rows
};
// Lays a clients' sync sheet out in a new column on `sheet`: the header, the safety banner, the
// list of clients and a footer whose prominent default button calls `done`, divided by
// hairlines. The parts are named `<prefix>Title`, `Caption`, `Safety`, `Targets` and `Done`.
SyncSheetParts layOutSyncSheet(QWidget* sheet, const SyncSheetTexts& texts, const QString& prefix,
                               std::function<void()> done);

// A sheet's closing button: prominent, the default for Return, named `name`; a click calls
// `done`.
QPushButton* sheetDoneButton(std::string_view title, const QString& name, QWidget* parent,
                             std::function<void()> done);

// A list that scrolls vertically only, with no frame and no fill of its own; not a focus stop
// itself (its controls are).
QScrollArea* sheetScrollArea(const QString& name, QWidget* parent);

// A client's status: a 6-px dot in the colour and the label (caption, medium, secondary, named
// "statusLabel") in a capsule of the colour at 12 %.
QWidget* statusCapsule(const QString& label, const QColor& color, QWidget* parent);

// A client's first line: its symbol (16, accent, in a 24-wide column) and its name (callout,
// medium) over its file's path (smallest caption, tertiary, shortened in the middle, named
// "targetPath.<id>"); the caller adds the badges after the stretch.
QHBoxLayout* syncTargetTitleLine(std::string_view symbol, const QString& name, const QString& path,
                                 const QString& id, QWidget* row);

// The outcome of a client's last action, 36 in from the row's edge: the symbol and the message
// (caption, wrapping, selectable), named "targetResult.<id>" and "resultMessage.<id>".
QWidget* syncResultLine(const QString& id, std::string_view symbol, const QColor& symbolColor,
                        const QString& message, const QColor& messageColor, QWidget* parent);

// Shows `count` client rows made by `makeRow(index, list)` in `scroll`, in place of the rows it
// showed (see replaceScrolledRows), each divided from the next by a hairline inset 44 from the
// leading edge; the list is named `name`.
void showSyncRows(QScrollArea* scroll, const QString& name, std::size_t count,
                  const std::function<QWidget*(std::size_t index, QWidget* list)>& makeRow);

// Shows `rows` in `scroll` in place of the rows it showed: the place in the list and the focused
// control (by name) carry over; the old rows, which may hold the button whose click led here, go
// once that click is over.
void replaceScrolledRows(QScrollArea* scroll, QWidget* rows);

}  // namespace varno
