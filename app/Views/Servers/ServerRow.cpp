/*
 * Lays out one server as a list row and fits its marks to the width it gets. `setServer` turns the
 * server into an item, updates the plain widgets and, if the item changed, measures it and lets
 * `giveWay` choose a stage and fill the marks. A resize goes straight to `giveWay` with the widths
 * already measured. The measures below feed both the layout and that arithmetic, so a change to
 * the layout has to be made in `measure` too.
 */
#include "Views/Servers/ServerRow.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ViewModels/Servers/AgentMarkDisplay.hpp"
#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Servers/ServerBadges.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

// The row's measures, shared by its layout and by what it tells the give-way rule.
constexpr int kRowMarginH = 6;
constexpr int kRowMarginV = 6;
constexpr int kRowSpacing = 10;
constexpr int kRowIconSide = 26;
constexpr int kRowDotSide = 6;
constexpr int kRowDotGap = 6;
constexpr int kRowBeforeBadges = 8;
constexpr int kRowBadgeSpacing = 8;
// Marks that show only their symbols sit closer.
constexpr int kRowNarrowBadgeSpacing = 4;

// The one choice of marks for a row, used both to measure and to fill; if the two differed, the
// stage would be chosen for widths the row does not have.
ServerBadges rowBadges() {
  ServerBadges badges;
  badges.updateCapsule = true;
  badges.variantMark = true;
  badges.status = true;
  badges.remote = true;
  badges.exposure = true;
  return badges;
}

}  // namespace

ServerRow::ServerRow(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
                     std::int64_t toolCount, QWidget* parent)
    : QWidget(parent), items_(items) {
  setObjectName(QStringLiteral("serverRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kRowMarginH, kRowMarginV, kRowMarginH, kRowMarginV);
  layout->setSpacing(kRowSpacing);
  // Fetched here only for the icon view, which needs its address and symbol when it is made;
  // `setServer` at the end asks for the item again.
  const auto first = items_.item(server, toolCount, ServerItemModel::Layout::row);
  icon_ = new ServerIconView(cache, first.iconURL, std::string(first.fallbackSymbol), kRowIconSide,
                             this);
  layout->addWidget(icon_);

  auto* titles = new QWidget(this);
  auto* titleColumn = new QVBoxLayout(titles);
  titleColumn->setContentsMargins(0, 0, 0, 0);
  titleColumn->setSpacing(2);
  auto* nameLine = new QHBoxLayout();
  nameLine->setSpacing(kRowDotGap);
  dot_ = new Dot(kRowDotSide, Theme::color(ColorRole::green), titles);
  nameLine->addWidget(dot_);
  name_ = new ElidedLabel(QString(), Qt::ElideMiddle, titles);
  name_->setObjectName(QStringLiteral("serverName"));
  QFont nameFont = Theme::font(TextStyle::body);
  nameFont.setWeight(QFont::Medium);
  name_->setFont(nameFont);
  // With an ignored width the label's text sets no demand on the row, so a long name elides
  // instead of pushing the marks and the switch out.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  nameLine->addWidget(name_, 1);
  titleColumn->addLayout(nameLine);
  subtitle_ = new ElidedLabel(QString(), Qt::ElideRight, titles);
  subtitle_->setObjectName(QStringLiteral("serverSubtitle"));
  subtitle_->setFont(Theme::font(TextStyle::caption));
  subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextColor(subtitle_, Theme::color(ColorRole::secondaryText));
  titleColumn->addWidget(subtitle_);
  // The title block takes what the marks leave; which marks shrink first is `giveWay`'s.
  titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(titles, 1);
  layout->addSpacing(kRowBeforeBadges);

  badges_ = new QWidget(this);
  auto* badgeRow = new QHBoxLayout(badges_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(kRowBadgeSpacing);
  layout->addWidget(badges_);

  active_ = new ToggleSwitch(ToggleSwitch::Size::mini, this);
  active_->setObjectName(QStringLiteral("activeSwitch"));
  active_->setAccessibleName(QStringLiteral("Active"));
  // Reacts to the user's click only; `setServer` sets the switch without coming through here.
  connect(active_, &QAbstractButton::clicked, this, [this](bool checked) {
    // Not switched on until the user confirmed what it lets agents run.
    if (const auto adoption = items_.setActive(server_, checked)) {
      // The click has already flipped the switch, so it is put back before the question is shown.
      active_->setChecked(server_.isActive);
      items_.presentAdoption(*adoption, server_);
    }
  });
  layout->addWidget(active_);
  // Comes last because it writes to every widget made above.
  setServer(server, toolCount);
}

void ServerRow::setServer(const MCPServer& server, std::int64_t toolCount) {
  server_ = server;
  auto next = items_.item(server, toolCount, ServerItemModel::Layout::row);
  // Every refresh of the list hands each row made so far its server again, mostly as it was;
  // measuring and building the marks is most of what that costs, so they are done again only
  // when the item changed.
  const bool changed = !widths_ || next != item_;
  // Stored only after the comparison above, and before `measure` and `giveWay`, which both read
  // `item_`. On the first call the missing widths force a build even if the item equals a default
  // one.
  item_ = std::move(next);
  const auto& item = item_;
  icon_->setUrl(item.iconURL);
  name_->setText(QString::fromStdString(item.name));
  dot_->setColor(item.isActive ? Theme::color(ColorRole::green)
                               : Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.5));
  subtitle_->setText(QString::fromStdString(item.rowSubtitle));
  subtitle_->setVisible(!item.rowSubtitle.empty());
  setTextColor(subtitle_, item.isAgentMarked ? serversColor(AgentMarkDisplay::tint)
                                             : Theme::color(ColorRole::secondaryText));
  subtitle_->setToolTip(qText(item.agentMarkHelp));
  active_->setChecked(item.isActive);
  active_->setToolTip(qText(item.activeHelp));
  if (!changed) return;
  widths_ = measure();
  giveWay(true);
}

// Adds up what cannot shrink: margins 12, icon 26, three spacings of 10 and the 8 before the marks
// make 76, plus the marks' fixed part and the switch. The dot and its gap, 12 together, go in with
// the title lines. The marks' widths are passed on separately, so that the rule can trade them
// against the titles.
RowWidths ServerRow::measure() const {
  const auto marks = rowBadges().measure(item_, kRowBadgeSpacing, kRowNarrowBadgeSpacing);
  RowWidths widths;
  widths.fixed = 2 * kRowMarginH + kRowIconSide + kRowSpacing + kRowSpacing + kRowBeforeBadges +
                 marks.fixed + kRowSpacing + active_->sizeHint().width();
  measureTitleLines(widths, kRowDotSide + kRowDotGap, *name_, *subtitle_);
  widths.chips = marks.chips;
  widths.chipSymbols = marks.chipSymbols;
  widths.count = marks.count;
  widths.countNumber = marks.countNumber;
  return widths;
}

// `widths_` must be set before this runs. A resize that stays in the same stage leaves the marks
// alone, while a changed item has to force the rebuild, since its marks may differ at an equal
// stage. The first call comes from the constructor, before the row is laid out; the resize that
// follows corrects the stage.
void ServerRow::giveWay(bool rebuild) {
  const auto fit = rowGiveWay(width(), *widths_);
  if (!rebuild && fit.stage == stage_) return;
  stage_ = fit.stage;
  // The same two spacings that `measure` passes on, so the marks take the room that was counted
  // for them.
  badges_->layout()->setSpacing(fit.chipSymbols() ? kRowNarrowBadgeSpacing : kRowBadgeSpacing);
  rowBadges().fill(badges_, item_, {fit.chipSymbols(), fit.countNumber()});
}

void ServerRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize before the first measurement has nothing to decide from.
  if (widths_) giveWay(false);
}

void ServerRow::contextMenuEvent(QContextMenuEvent* event) {
  if (onContextMenu) onContextMenu(server_, event->globalPos());
  // Accepted even without a handler, so the event does not travel on to the parent widget.
  event->accept();
}

}  // namespace varno
