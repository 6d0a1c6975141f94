/*
 * Builds the widgets that sheets are put together from, and swaps the rows of a sheet's list.
 * layOutSyncSheet() stacks header, banner, scroll area and footer in one column and returns the
 * caption and the list for the caller to fill. showSyncRows() builds a fresh list and hands it to
 * replaceScrolledRows(), which keeps the scroll position and the focus. Labels and symbols take
 * their colours when they are made, while paintSheetFrame() reads the theme at each painting.
 */
#include "Views/Components/SheetParts.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"

namespace varno {

void paintSheetFrame(QWidget* sheet) {
  // Painting on a widget works only during its paint event, so call this from the sheet's
  // paintEvent.
  QPainter painter(sheet);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  painter.drawRoundedRect(QRectF(sheet->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void addSheetHeaderRow(QWidget* sheet, std::string_view symbol, std::string_view title,
                       const QString& titleName, QWidget* subtitle, const SheetHeaderLook& look) {
  auto* header = new QWidget(sheet);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(look.horizontalMargin, look.verticalMargin, look.horizontalMargin,
                          look.verticalMargin);
  row->setSpacing(look.spacing);
  auto* symbolLabel = sheetSymbol(symbol, Theme::color(ColorRole::accent), look.symbolSize, header);
  if (look.symbolBox > 0) {
    // A fixed square makes the titles start at the same place whatever the symbol's own width;
    // centring replaces the top alignment set by sheetSymbol().
    symbolLabel->setFixedSize(look.symbolBox, look.symbolBox);
    symbolLabel->setAlignment(Qt::AlignCenter);
  }
  row->addWidget(symbolLabel, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(look.titleSpacing);
  auto* titleLabel =
      sheetLabel(qText(title), TextStyle::headline, Theme::color(ColorRole::primaryText), header);
  titleLabel->setObjectName(titleName);
  titles->addWidget(titleLabel);
  titles->addWidget(subtitle);
  // Joining the row makes the subtitle a child of the header, whatever parent it was made with.
  // The stretch gives the titles the width the symbol leaves.
  row->addLayout(titles, 1);
  // The sheet must already have its layout; the header goes after whatever that holds.
  sheet->layout()->addWidget(header);
}

QLabel* addSheetHeader(QWidget* sheet, std::string_view symbol, std::string_view title,
                       const QString& titleName, const QString& captionName,
                       const SheetHeaderLook& look) {
  // Starts empty and wraps, so its height depends on the text the caller sets later.
  auto* caption =
      sheetLabel({}, TextStyle::caption, Theme::color(ColorRole::secondaryText), sheet, true);
  caption->setObjectName(captionName);
  addSheetHeaderRow(sheet, symbol, title, titleName, caption, look);
  return caption;
}

SyncSheetParts layOutSyncSheet(QWidget* sheet, const SyncSheetTexts& texts, const QString& prefix,
                               std::function<void()> done) {
  // Has to come before addSheetHeader(), which appends to the sheet's layout. The sheet must
  // arrive without one, since Qt does not replace a layout already set.
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SyncSheetParts parts;
  parts.caption =
      addSheetHeader(sheet, texts.headerSymbol, texts.title, prefix + QStringLiteral("Title"),
                     prefix + QStringLiteral("Caption"));
  column->addWidget(hairline(sheet));

  column->addWidget(safetyBanner(texts.bannerSymbol, qText(texts.bannerText),
                                 prefix + QStringLiteral("Safety"), sheet));
  column->addWidget(hairline(sheet));

  parts.list = sheetScrollArea(prefix + QStringLiteral("Targets"), sheet);
  // The only part with a stretch, so the list takes the spare height and the footer stays at the
  // bottom.
  column->addWidget(parts.list, 1);
  column->addWidget(hairline(sheet));

  auto* footer = new QWidget(sheet);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 12, 12, 12);
  // Pushes the button to the trailing edge.
  footerRow->addStretch(1);
  footerRow->addWidget(
      sheetDoneButton(texts.doneTitle, prefix + QStringLiteral("Done"), footer, std::move(done)));
  column->addWidget(footer);
  return parts;
}

QPushButton* sheetDoneButton(std::string_view title, const QString& name, QWidget* parent,
                             std::function<void()> done) {
  auto* button = new QPushButton(qText(title), parent);
  button->setObjectName(name);
  button->setDefault(true);
  applyButtonLook(button, ButtonLook::prominent);
  // With the parent as context, the connection ends when the parent is destroyed, and `done` is
  // not called after that.
  QObject::connect(button, &QPushButton::clicked, parent, std::move(done));
  return button;
}

RoundedFill::RoundedFill(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void RoundedFill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  // The capsule's radius is worked out at each painting, so it follows the height: 20 high gives
  // 10. A radius of 0 gives square corners.
  const double radius = radius_ < 0 ? height() / 2.0 : radius_;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

QLabel* sheetLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                   bool wraps, QFont::Weight weight) {
  auto* label = new QLabel(text, parent);
  QFont font = Theme::font(style);
  // Normal means the style's own weight is kept, so passing it cannot make a heavier style
  // lighter.
  if (weight != QFont::Normal) font.setWeight(weight);
  label->setFont(font);
  setTextColor(label, color);
  label->setWordWrap(wraps);
  // Names, paths and messages are shown as they are; otherwise QLabel could take text that looks
  // like markup for rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* sheetSymbol(std::string_view symbol, const QColor& color, int size, QWidget* parent,
                    int frameWidth) {
  auto* label = new QLabel(parent);
  // The tint is fixed in the pixmap, so another colour needs a new label.
  label->setPixmap(Symbols::icon(symbol, color).pixmap(size, size));
  // When wrapped text beside it makes the label taller, the symbol stays level with the first
  // line.
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  if (frameWidth > 0) label->setFixedWidth(frameWidth);
  return label;
}

QHBoxLayout* sheetSymbolRow(QWidget* holder, int spacing, int leading) {
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(leading, 0, 0, 0);
  row->setSpacing(spacing);
  row->setAlignment(Qt::AlignTop);
  return row;
}

QWidget* safetyBanner(std::string_view symbol, const QString& text, const QString& name,
                      QWidget* parent) {
  const QColor green = Theme::color(ColorRole::green);
  // Radius 0, so the fill reaches into the corners of the banner.
  auto* banner = new RoundedFill(Theme::withAlpha(green, 0.08), 0, parent);
  auto* row = sheetSymbolRow(banner, 8);
  // Replaces the margins that sheetSymbolRow() has set.
  row->setContentsMargins(12, 12, 12, 12);
  row->addWidget(sheetSymbol(symbol, green, 12, banner));
  auto* label =
      sheetLabel(text, TextStyle::caption, Theme::color(ColorRole::secondaryText), banner, true);
  label->setObjectName(name);
  row->addWidget(label, 1);
  return banner;
}

QScrollArea* sheetScrollArea(const QString& name, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(name);
  // The rows follow the viewport's width, which lets long text wrap; with the horizontal bar off
  // there is no way to scroll to what sticks out.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // The controls inside take the focus and are scrolled into view; the area itself is no stop,
  // or the focus mark would go round the whole body of the sheet.
  scroll->setFocusPolicy(Qt::NoFocus);
  return scroll;
}

QWidget* statusCapsule(const QString& label, const QColor& color, QWidget* parent) {
  auto* capsule = new RoundedFill(Theme::withAlpha(color, 0.12), -1, parent);
  auto* row = new QHBoxLayout(capsule);
  row->setContentsMargins(8, 3, 8, 3);
  row->setSpacing(4);
  row->addWidget(new Dot(6, color, capsule), 0, Qt::AlignVCenter);
  auto* text = sheetLabel(label, TextStyle::caption, Theme::color(ColorRole::secondaryText),
                          capsule, false, QFont::Medium);
  text->setObjectName(QStringLiteral("statusLabel"));
  row->addWidget(text);
  // Keeps the capsule at the size of its contents when the layout around it has room to spare.
  capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return capsule;
}

QHBoxLayout* syncTargetTitleLine(std::string_view symbol, const QString& name, const QString& path,
                                 const QString& id, QWidget* row) {
  // Has no parent of its own yet: the caller adds it to a layout of `row`, which already owns the
  // labels.
  auto* line = new QHBoxLayout();
  line->setSpacing(12);
  line->addWidget(sheetSymbol(symbol, Theme::color(ColorRole::accent), 16, row, 24), 0,
                  Qt::AlignVCenter);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  names->addWidget(sheetLabel(name, TextStyle::callout, Theme::color(ColorRole::primaryText), row,
                              false, QFont::Medium));
  auto* shown = new ElidedLabel(path, Qt::ElideMiddle, row);
  shown->setObjectName(QStringLiteral("targetPath.") + id);
  shown->setFont(Theme::font(TextStyle::caption2));
  setTextColor(shown, Theme::color(ColorRole::tertiaryText));
  // An ignored width keeps a long path from widening the sheet: the label takes the room it is
  // given.
  shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  names->addWidget(shown);
  line->addLayout(names, 1);
  return line;
}

QWidget* syncResultLine(const QString& id, std::string_view symbol, const QColor& symbolColor,
                        const QString& message, const QColor& messageColor, QWidget* parent) {
  auto* result = new QWidget(parent);
  result->setObjectName(QStringLiteral("targetResult.") + id);
  // 36 is the 24-wide symbol column plus the spacing of 12 in syncTargetTitleLine(), so the
  // outcome starts under the client's name.
  auto* line = sheetSymbolRow(result, 5, 36);
  line->addWidget(sheetSymbol(symbol, symbolColor, 10, result));
  auto* text = sheetLabel(message, TextStyle::caption, messageColor, result, true);
  text->setObjectName(QStringLiteral("resultMessage.") + id);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(text, 1);
  return result;
}

void replaceScrolledRows(QScrollArea* scroll, QWidget* rows) {
  // Position and focus are read first, because taking the old rows out and hiding them loses both.
  const int scrolled = scroll->verticalScrollBar()->value();
  QString focused;
  QWidget* old = scroll->widget();
  if (QWidget* focus = QApplication::focusWidget(); focus && old && old->isAncestorOf(focus)) {
    // Only the name survives the swap, so a control without an object name does not get the focus
    // back.
    focused = focus->objectName();
  }
  if (old) {
    // setWidget() would delete the old rows at once, perhaps with the button whose click is still
    // being handled. Taking them out first leaves their deletion to deleteLater(), which waits for
    // the event loop.
    scroll->takeWidget();
    old->hide();
    // Kept by the scroll area's parent until then, so it goes with the sheet at the latest.
    old->setParent(scroll->parentWidget());
    old->deleteLater();
  }
  scroll->setWidget(rows);
  // Sizes the rows now, because the scroll bar clamps a value to its current range. If the new
  // rows allow only 200, an old position of 300 ends at 200.
  rows->adjustSize();
  scroll->verticalScrollBar()->setValue(scrolled);
  if (!focused.isEmpty()) {
    // findChild() returns one match, so names should be unique within the rows. If the control is
    // gone, the focus is left alone.
    if (auto* again = rows->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
  }
}

void showSyncRows(QScrollArea* scroll, const QString& name, std::size_t count,
                  const std::function<QWidget*(std::size_t index, QWidget* list)>& makeRow) {
  // Made without a parent; the scroll area takes ownership in setWidget().
  auto* list = new QWidget();
  list->setObjectName(name);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (std::size_t index = 0; index < count; ++index) {
    column->addWidget(makeRow(index, list));
    // Dividers go between rows only: three rows get two, and a single row gets none.
    if (index + 1 < count) {
      auto* divider = new QWidget(list);
      auto* inset = new QHBoxLayout(divider);
      inset->setContentsMargins(44, 0, 0, 0);
      inset->addWidget(hairline(divider));
      column->addWidget(divider);
    }
  }
  // Keeps a few rows at the top at their own height when the list is stretched to the viewport.
  // With a count of 0 it is the only item, and the old rows are still replaced.
  column->addStretch(1);
  replaceScrolledRows(scroll, list);
}

}  // namespace varno
