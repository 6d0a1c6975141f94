#include "Views/Servers/ServerRow.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Servers/ServerBadges.hpp"

namespace varno {

ServerRow::ServerRow(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
                     std::int64_t toolCount, QWidget* parent)
    : QWidget(parent), items_(items) {
  setObjectName(QStringLiteral("serverRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(10);
  const auto first = items_.item(server, toolCount, ServerItemModel::Layout::row);
  icon_ = new ServerIconView(cache, first.iconURL, std::string(first.fallbackSymbol), 26, this);
  layout->addWidget(icon_);

  auto* titles = new QWidget(this);
  auto* titleColumn = new QVBoxLayout(titles);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(2);
  auto* nameLine = new QHBoxLayout();
  nameLine->setSpacing(6);
  dot_ = new Dot(6, Theme::color(ColorRole::green), titles);
  nameLine->addWidget(dot_);
  name_ = new ElidedLabel(QString(), Qt::ElideMiddle, titles);
  name_->setObjectName(QStringLiteral("serverName"));
  QFont nameFont = Theme::font(TextStyle::body);
  nameFont.setWeight(QFont::Medium);
  name_->setFont(nameFont);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  nameLine->addWidget(name_, 1);
  titleColumn->addLayout(nameLine);
  subtitle_ = new QLabel(titles);
  subtitle_->setObjectName(QStringLiteral("serverSubtitle"));
  subtitle_->setFont(Theme::font(TextStyle::caption));
  setTextColor(subtitle_, Theme::color(ColorRole::secondaryText));
  titleColumn->addWidget(subtitle_);
  // The title block gives way first when the row is narrow: the name elides.
  titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titles->setMinimumWidth(60);
  layout->addWidget(titles, 1);
  layout->addSpacing(8);

  badges_ = new QWidget(this);
  auto* badgeRow = new QHBoxLayout(badges_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(8);
  layout->addWidget(badges_);

  active_ = new ToggleSwitch(ToggleSwitch::Size::mini, this);
  active_->setObjectName(QStringLiteral("activeSwitch"));
  active_->setAccessibleName(QStringLiteral("Active"));
  connect(active_, &QAbstractButton::clicked, this,
          [this](bool checked) { items_.setActive(server_, checked); });
  layout->addWidget(active_);
  setServer(server, toolCount);
}

void ServerRow::setServer(const MCPServer& server, std::int64_t toolCount) {
  server_ = server;
  const auto item = items_.item(server, toolCount, ServerItemModel::Layout::row);
  icon_->setUrl(item.iconURL);
  name_->setText(QString::fromStdString(item.name));
  dot_->setColor(item.isActive ? Theme::color(ColorRole::green)
                               : Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.5));
  subtitle_->setText(QString::fromStdString(item.rowSubtitle));
  subtitle_->setVisible(!item.rowSubtitle.empty());
  ServerBadges badges;
  badges.updateCapsule = true;
  badges.variantMark = true;
  badges.status = true;
  badges.remote = true;
  badges.exposure = true;
  badges.fill(badges_, item);
  active_->setChecked(item.isActive);
  active_->setToolTip(qText(item.activeHelp));
}

void ServerRow::contextMenuEvent(QContextMenuEvent* event) {
  if (onContextMenu) onContextMenu(server_, event->globalPos());
  event->accept();
}

}  // namespace varno
