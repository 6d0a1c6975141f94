/*
 * Measures and builds the strip of small marks that tells a server's state. `measure` gives the
 * widths from which a caller can choose a form, and `fill` then builds the widgets in that form.
 * Both walk the same marks in the same order under the same conditions, so a mark changed in one
 * must change in the other or the measured room no longer matches what is shown.
 * `measureTitleLines` adds the text side of the same sum.
 */
#include "Views/Servers/ServerBadges.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/ServerStatusSlot.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

// Used for the drawn pixmaps and for the measured widths alike, so the two can't drift apart.
constexpr int kUpdateSymbolSide = 14;
constexpr int kVariantSymbolSide = 11;

QLabel* serverBadgeSymbol(std::string_view symbol, const QColor& color, int size,
                          const QString& help, const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setPixmap(Symbols::icon(symbol, color).pixmap(size, size));
  label->setToolTip(help);
  return label;
}

// A capsule of the row, whole or as its symbol with the text moved into the tooltip.
TagChip* serverChip(const QString& text, std::optional<QColor> color, std::string_view symbol,
                    const QString& help, const QString& symbolOnlyHelp, bool symbolOnly,
                    QWidget* parent) {
  auto* chip = new TagChip(text, color, std::string(symbol), TagChip::Size::small, parent);
  chip->setSymbolOnly(symbolOnly);
  chip->setToolTip(symbolOnly ? symbolOnlyHelp : help);
  return chip;
}

// Asks for the same small size that `fill` builds its capsules in; another size here would give
// widths that don't belong to the chips shown.
int chipWidth(std::string_view text, bool hasSymbol, bool symbolOnly) {
  return TagChip::widthFor(qText(text), hasSymbol, TagChip::Size::small, symbolOnly);
}

}  // namespace

ServerBadges::Widths ServerBadges::measure(const ServerItemModel::Item& item, int spacing,
                                           int narrowSpacing) const {
  Widths widths;
  int marks = 0;
  // Every capsule has a symbol to stand in for its text; the exposure capsule shows it only then.
  const auto addChip = [&](std::string_view text, bool wholeHasSymbol) {
    widths.chips += chipWidth(text, wholeHasSymbol, false);
    widths.chipSymbols += chipWidth(text, true, true);
    ++marks;
  };
  if (item.showsUpdate && updateCapsule) addChip(item.updateText, true);
  if (item.showsUpdate && updateSymbol) {
    widths.fixed += kUpdateSymbolSide;
    ++marks;
  }
  if (item.variantNote && variantMark) {
    widths.fixed += kVariantSymbolSide;
    ++marks;
  }
  // The slot shows either a capsule, which shrinks with the others, or a spinner with text. In the
  // second case the spinner counts as fixed, while the text goes into `count` and its short form
  // into `countNumber`, so the text can give way apart from the capsules.
  if (status) {
    if (item.status.chip) {
      addChip(item.status.chip->label, true);
    } else {
      widths.fixed += ServerStatusSlot::spinnerWidth(item.status);
      widths.count += ServerStatusSlot::textWidth(item.status.text);
      widths.countNumber += ServerStatusSlot::textWidth(item.status.shortText);
      ++marks;
    }
  }
  if (item.isRemote && remote) addChip(ServerItemModel::remoteText, true);
  if (exposure) addChip(item.exposureText, false);
  // Marks in a row have one gap fewer than their number: three marks at spacings 6 and 4 add 12 to
  // `chips` and 8 to `chipSymbols`. The gaps are added even when the marks are plain symbols.
  // Without the check, an empty strip would come out negative.
  if (marks > 1) {
    widths.chips += spacing * (marks - 1);
    widths.chipSymbols += narrowSpacing * (marks - 1);
  }
  return widths;
}

void ServerBadges::fill(QWidget* holder, const ServerItemModel::Item& item) const {
  fill(holder, item, Form{});
}

void ServerBadges::fill(QWidget* holder, const ServerItemModel::Item& item, Form form) const {
  // The holder must already have a QHBoxLayout, since the cast doesn't check for one.
  auto* layout = static_cast<QHBoxLayout*>(holder->layout());
  // A mark added to a card already on screen shows only when told.
  const auto addBadge = [layout](QWidget* badge) {
    layout->addWidget(badge);
    badge->show();
  };
  // Taking an item out of the layout passes it to the caller, and the item and its widget are
  // separate objects, so both are deleted. Deleting the widgets at once also takes the old marks
  // off the holder before the new ones are added.
  while (auto* child = layout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  if (item.showsUpdate && updateCapsule) {
    auto* chip =
        serverChip(QString::fromStdString(item.updateText), Theme::color(ColorRole::blue),
                   ServerItemModel::updateSymbol, qText(ServerItemModel::rowUpdateHelp),
                   QString::fromStdString(item.updateSymbolOnlyHelp), form.chipSymbols, holder);
    chip->setObjectName(QStringLiteral("updateCapsule"));
    addBadge(chip);
  }
  if (item.showsUpdate && updateSymbol) {
    addBadge(serverBadgeSymbol(ServerItemModel::updateSymbol, Theme::color(ColorRole::blue),
                               kUpdateSymbolSide, qText(ServerItemModel::cardUpdateHelp),
                               QStringLiteral("updateSymbol"), holder));
  }
  if (item.variantNote && variantMark) {
    addBadge(serverBadgeSymbol(ServerItemModel::variantSymbol, serversColor(ServersTint::purple),
                               kVariantSymbolSide, QString::fromStdString(*item.variantNote),
                               QStringLiteral("variantMark"), holder));
  }
  if (status) {
    auto* slot = new ServerStatusSlot(holder);
    // The slot gets the whole form, not just `chipSymbols`, because its text can shorten
    // independently of the capsules.
    slot->showStatus(item.status, form);
    addBadge(slot);
  }
  if (item.isRemote && remote) {
    auto* chip =
        serverChip(qText(ServerItemModel::remoteText), Theme::color(ColorRole::orange),
                   ServerItemModel::remoteSymbol, qText(ServerItemModel::remoteHelp),
                   QString::fromStdString(item.remoteSymbolOnlyHelp), form.chipSymbols, holder);
    chip->setObjectName(QStringLiteral("remoteChip"));
    addBadge(chip);
  }
  if (exposure) {
    // A direct server's capsule is left without a colour of its own; any other takes the item's
    // tint.
    std::optional<QColor> color;
    if (!item.isDirect) color = serversColor(item.exposureTint);
    // Whole, the capsule is text only; its symbol stands in for the text where room is short.
    auto* chip = form.chipSymbols
                     ? serverChip(qText(item.exposureText), color, item.exposureSymbol,
                                  qText(item.exposureHelp),
                                  QString::fromStdString(item.exposureSymbolOnlyHelp), true, holder)
                     : new TagChip(qText(item.exposureText), color, std::nullopt,
                                   TagChip::Size::small, holder);
    chip->setObjectName(QStringLiteral("exposureCapsule"));
    // In the symbol form `serverChip` has already set the tooltip that carries the text, and
    // setting this one would overwrite it.
    if (!form.chipSymbols) chip->setToolTip(qText(item.exposureHelp));
    addBadge(chip);
  }
}

// `leading` is part of both name widths because the dot and its gap stay when the name is cut:
// with a leading of 13, a name 120 wide counts as 133. The labels must already have their text and
// font, as both widths are read from them.
void measureTitleLines(RowWidths& widths, int leading, const ElidedLabel& name,
                       const ElidedLabel& secondLine) {
  widths.name = leading + name.fontMetrics().horizontalAdvance(name.text());
  widths.nameFloor = leading + name.widthKeeping(rowTitleFloorCharacters);
  if (!secondLine.text().isEmpty()) {
    widths.secondLine = secondLine.fontMetrics().horizontalAdvance(secondLine.text());
    widths.secondLineFloor = secondLine.widthKeeping(rowTitleFloorCharacters);
  }
}

}  // namespace varno
