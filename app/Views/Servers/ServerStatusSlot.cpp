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

ServerStatusSlot::ServerStatusSlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusSlot"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(4);
}

void ServerStatusSlot::showStatus(const ServerItemModel::Status& status) {
  while (auto* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (status.chip) {
    auto* chip = new TagChip(qText(status.chip->label), serversColor(status.chip->tint),
                             std::string(status.chip->symbol), TagChip::Size::small, this);
    chip->setObjectName(QStringLiteral("discoveryChip"));
    chip->setToolTip(QString::fromStdString(status.chipHelp));
    layout_->addWidget(chip);
    chip->show();
    return;
  }
  if (status.isLoading) {
    auto* spinner = new BusySpinner(this);
    spinner->setFixedSize(12, 12);
    layout_->addWidget(spinner);
    spinner->show();
  }
  auto* text = new QLabel(QString::fromStdString(status.text), this);
  text->setObjectName(QStringLiteral("statusText"));
  text->setFont(Theme::font(TextStyle::caption2));
  setTextColor(text, Theme::color(ColorRole::tertiaryText));
  layout_->addWidget(text);
  text->show();
}

}  // namespace varno
