/*
 * Shows a server's status in one small slot: a chip if the status has one, otherwise its text,
 * with a spinner before it while loading. `showStatus` empties the slot and builds it anew each
 * time, in the form asked for. The static width functions give sizes without building a widget, so
 * they must use the same font and measures as `showStatus`.
 */
#include "Views/Servers/ServerStatusSlot.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/ServersTintColor.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

constexpr int kSlotSpinnerSide = 12;
constexpr int kSlotSpacing = 4;

}  // namespace

// Uses the caption2 font that `showStatus` sets on the label.
int ServerStatusSlot::textWidth(const std::string& text) {
  return QFontMetrics(Theme::font(TextStyle::caption2))
      .horizontalAdvance(QString::fromStdString(text));
}

// Spinner and gap are 12 + 4 = 16 while loading, otherwise 0.
int ServerStatusSlot::spinnerWidth(const ServerItemModel::Status& status) {
  return status.isLoading ? kSlotSpinnerSide + kSlotSpacing : 0;
}

ServerStatusSlot::ServerStatusSlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusSlot"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kSlotSpacing);
}

void ServerStatusSlot::showStatus(const ServerItemModel::Status& status) {
  showStatus(status, Form{});
}

void ServerStatusSlot::showStatus(const ServerItemModel::Status& status, Form form) {
  while (auto* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The chip wins over both spinner and text, so a loading status with a chip shows no spinner.
  if (status.chip) {
    auto* chip = new TagChip(qText(status.chip->label), serversColor(status.chip->tint),
                             std::string(status.chip->symbol), TagChip::Size::small, this);
    chip->setObjectName(QStringLiteral("discoveryChip"));
    chip->setSymbolOnly(form.chipSymbols);
    // Without its label the chip needs the other help text.
    chip->setToolTip(
        QString::fromStdString(form.chipSymbols ? status.chipSymbolOnlyHelp : status.chipHelp));
    layout_->addWidget(chip);
    chip->show();
    return;
  }
  if (status.isLoading) {
    auto* spinner = new BusySpinner(this);
    spinner->setFixedSize(kSlotSpinnerSide, kSlotSpinnerSide);
    layout_->addWidget(spinner);
    spinner->show();
  }
  auto* text =
      new QLabel(QString::fromStdString(form.countNumber ? status.shortText : status.text), this);
  text->setObjectName(QStringLiteral("statusText"));
  // The tooltip is set only when the shortened text stands in for the full one.
  if (form.countNumber) text->setToolTip(QString::fromStdString(status.shortHelp));
  text->setFont(Theme::font(TextStyle::caption2));
  setTextColor(text, Theme::color(ColorRole::tertiaryText));
  layout_->addWidget(text);
  text->show();
}

}  // namespace varno
