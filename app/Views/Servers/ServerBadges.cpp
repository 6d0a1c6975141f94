#include "Views/Servers/ServerBadges.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/ServerStatusSlot.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

QLabel* serverBadgeSymbol(std::string_view symbol, const QColor& color, int size,
                          const QString& help, const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setPixmap(Symbols::icon(symbol, color).pixmap(size, size));
  label->setToolTip(help);
  return label;
}

}  // namespace

void ServerBadges::fill(QWidget* holder, const ServerItemModel::Item& item) const {
  auto* layout = static_cast<QHBoxLayout*>(holder->layout());
  // A mark added to a card already on screen shows only when told.
  const auto addBadge = [layout](QWidget* badge) {
    layout->addWidget(badge);
    badge->show();
  };
  while (auto* child = layout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  if (item.showsUpdate && updateCapsule) {
    auto* chip =
        new TagChip(QString::fromStdString(item.updateText), Theme::color(ColorRole::blue),
                    std::string(ServerItemModel::updateSymbol), TagChip::Size::small, holder);
    chip->setObjectName(QStringLiteral("updateCapsule"));
    chip->setToolTip(qText(ServerItemModel::rowUpdateHelp));
    addBadge(chip);
  }
  if (item.showsUpdate && updateSymbol) {
    addBadge(serverBadgeSymbol(ServerItemModel::updateSymbol, Theme::color(ColorRole::blue), 14,
                               qText(ServerItemModel::cardUpdateHelp),
                               QStringLiteral("updateSymbol"), holder));
  }
  if (item.variantNote && variantMark) {
    addBadge(serverBadgeSymbol(ServerItemModel::variantSymbol, serversColor(ServersTint::purple),
                               11, QString::fromStdString(*item.variantNote),
                               QStringLiteral("variantMark"), holder));
  }
  if (status) {
    auto* slot = new ServerStatusSlot(holder);
    slot->showStatus(item.status);
    addBadge(slot);
  }
  if (item.isRemote && remote) {
    auto* chip =
        new TagChip(qText(ServerItemModel::remoteText), Theme::color(ColorRole::orange),
                    std::string(ServerItemModel::remoteSymbol), TagChip::Size::small, holder);
    chip->setObjectName(QStringLiteral("remoteChip"));
    chip->setToolTip(qText(ServerItemModel::remoteHelp));
    addBadge(chip);
  }
  if (exposure) {
    std::optional<QColor> color;
    if (!item.isDirect) color = serversColor(item.exposureTint);
    auto* chip =
        new TagChip(qText(item.exposureText), color, std::nullopt, TagChip::Size::small, holder);
    chip->setObjectName(QStringLiteral("exposureCapsule"));
    chip->setToolTip(qText(item.exposureHelp));
    addBadge(chip);
  }
}

}  // namespace varno
