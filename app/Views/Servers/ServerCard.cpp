/*
 * Shows one server as a card and passes the user's changes on to the item model. The constructor
 * builds the widgets once and ends in `setServer`, which fills them and can be called again for a
 * newer state. When the item changed, `setServer` measures the header and keeps the widths;
 * `giveWay` compares them with the card's width, there and on each later resize, to choose between
 * whole capsules and symbols. The click handlers read `server_` when they run, so they act on the
 * server last set.
 */
#include "Views/Servers/ServerCard.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "ViewModels/Servers/AgentMarkDisplay.hpp"
#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Servers/ServerBadges.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

constexpr double kServerCardRadius = 12;
// The header's layout and `measureHeader` share these sizes, so a margin or gap changed in the
// layout alone would make the capsules shrink at the wrong width.
constexpr int kCardPadding = 14;
constexpr int kCardHeaderSpacing = 8;
constexpr int kCardIconSide = 28;
constexpr int kCardDotSide = 7;
constexpr int kCardDotGap = 6;
constexpr int kCardBadgeSpacing = 6;
constexpr int kCardNarrowBadgeSpacing = 4;

// `ServerBadges::fill` needs a holder with a QHBoxLayout. The margins are zero because
// `measureHeader` counts none around the marks.
QWidget* serverCardBadgeHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kCardBadgeSpacing);
  return holder;
}

// Measuring and filling both take the header's marks from here, which keeps the widths true to
// what is built. The status slot is left out, as it sits on the line below in a holder of its own.
ServerBadges cardHeaderBadges() {
  ServerBadges badges;
  badges.updateSymbol = true;
  badges.remote = true;
  return badges;
}

}  // namespace

ServerCard::ServerCard(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
                       std::int64_t toolCount, bool isSelected, std::function<void()> onSelect,
                       QWidget* parent)
    : QFrame(parent), items_(items), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("serverCard"));
  // Needed before `setServer` because the icon takes its fallback symbol when it is made;
  // `setServer` later passes it just a URL.
  const auto first = items_.item(server, toolCount, ServerItemModel::Layout::card);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  column->setSpacing(10);

  // Header: icon, dot and name over the author line, then the update and remote marks.
  auto* header = new QHBoxLayout();
  header->setSpacing(kCardHeaderSpacing);
  icon_ = new ServerIconView(cache, first.iconURL, std::string(first.fallbackSymbol), kCardIconSide,
                             this);
  header->addWidget(icon_);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(1);
  auto* nameLine = new QHBoxLayout();
  nameLine->setSpacing(kCardDotGap);
  dot_ = new Dot(kCardDotSide, Theme::color(ColorRole::green), this);
  nameLine->addWidget(dot_);
  name_ = new ElidedLabel(QString(), Qt::ElideMiddle, this);
  name_->setObjectName(QStringLiteral("serverName"));
  name_->setFont(Theme::font(TextStyle::headline));
  // With its width hint ignored, a long name doesn't widen the card; the label takes the room left
  // on the line and elides within it.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  nameLine->addWidget(name_, 1);
  titles->addLayout(nameLine);
  author_ = new ElidedLabel(QString(), Qt::ElideRight, this);
  author_->setObjectName(QStringLiteral("serverAuthor"));
  author_->setFont(Theme::font(TextStyle::caption2));
  setTextColor(author_, Theme::color(ColorRole::secondaryText));
  // Every card keeps the line's height, so cards with and without an author line up.
  author_->setMinimumHeight(author_->fontMetrics().height());
  titles->addWidget(author_);
  header->addLayout(titles, 1);
  headerBadges_ = serverCardBadgeHolder(this);
  header->addWidget(headerBadges_);
  column->addLayout(header);

  // Status line: the category, then the status slot.
  auto* status = new QHBoxLayout();
  status->setSpacing(6);
  category_ = new ElidedLabel(QString(), Qt::ElideRight, this);
  category_->setObjectName(QStringLiteral("serverCategory"));
  category_->setFont(Theme::font(TextStyle::caption));
  setTextColor(category_, Theme::color(ColorRole::secondaryText));
  status->addWidget(category_);
  status->addStretch(1);
  statusBadges_ = serverCardBadgeHolder(this);
  status->addWidget(statusBadges_);
  column->addLayout(status);

  exposure_ = new SegmentedControl(
      {{qText(ServerItemModel::routedTitle), {}, QStringLiteral("exposureRouted")},
       {qText(ServerItemModel::directTitle), {}, QStringLiteral("exposureDirect")}},
      this);
  exposure_->setObjectName(QStringLiteral("exposurePicker"));
  exposure_->setAccessibleName(QStringLiteral("Exposure"));
  exposure_->setToolTip(qText(ServerItemModel::exposurePickerHelp));
  // Index 1 is Direct because of the order of the segments above, and `setServer` maps the state
  // back the same way. Reordering the segments means changing both.
  exposure_->setOnChanged(
      [this](int index) { items_.setExposure(server_, index == 1 ? "direct" : "routed"); });
  column->addWidget(exposure_, 0, Qt::AlignLeft);

  auto* divider = hairline(this, false, 0.4);
  column->addWidget(divider);

  auto* footer = new QHBoxLayout();
  footer->setSpacing(6);
  active_ = new ToggleSwitch(ToggleSwitch::Size::small, this);
  active_->setObjectName(QStringLiteral("activeSwitch"));
  active_->setAccessibleName(QStringLiteral("Active"));
  // `clicked` comes from the user and not from `setChecked`, so `setServer` can update the switch
  // without calling `setActive` again.
  connect(active_, &QAbstractButton::clicked, this, [this](bool checked) {
    // Not switched on until the user confirmed what it lets agents run.
    if (const auto adoption = items_.setActive(server_, checked)) {
      // The button has already flipped when the signal arrives. For a server that is off,
      // `checked` is true; if `setActive` returns an adoption, the switch goes back to off and the
      // confirmation is shown.
      active_->setChecked(server_.isActive);
      items_.presentAdoption(*adoption, server_);
    }
  });
  footer->addWidget(active_);
  activeText_ = new QLabel(this);
  activeText_->setObjectName(QStringLiteral("activeText"));
  activeText_->setFont(Theme::font(TextStyle::caption));
  setTextColor(activeText_, Theme::color(ColorRole::secondaryText));
  footer->addWidget(activeText_);
  footer->addStretch(1);
  quickActions_ = new QToolButton(this);
  quickActions_->setObjectName(QStringLiteral("quickActions"));
  quickActions_->setIcon(Symbols::icon(ServerItemModel::quickActionsSymbol));
  quickActions_->setAutoRaise(true);
  // The symbol at the body text's size, in a square the whole of which takes the click.
  quickActions_->setIconSize(QSize(14, 14));
  quickActions_->setFixedSize(22, 22);
  quickActions_->setToolTip(qText(ServerItemModel::quickActionsHelp));
  quickActions_->setAccessibleName(qText(ServerItemModel::quickActionsHelp));
  connect(quickActions_, &QToolButton::clicked, this, [this] { showQuickActions(); });
  footer->addWidget(quickActions_);
  column->addLayout(footer);

  applyCardSelection(this, isSelected, kServerCardRadius);
  // Comes last because it writes to nearly every widget made above.
  setServer(server, toolCount);
}

void ServerCard::setServer(const MCPServer& server, std::int64_t toolCount) {
  server_ = server;
  auto next = items_.item(server, toolCount, ServerItemModel::Layout::card);
  // As a row does: the marks are measured and built again only when the item changed.
  const bool changed = !headerWidths_ || next != item_;
  item_ = std::move(next);
  const auto& item = item_;
  icon_->setUrl(item.iconURL);
  name_->setText(QString::fromStdString(item.name));
  dot_->setColor(item.isActive ? Theme::color(ColorRole::green)
                               : Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.5));
  author_->setText(QString::fromStdString(item.authorLine.value_or("")));
  category_->setText(QString::fromStdString(item.category));
  setTextColor(category_, item.isAgentMarked ? serversColor(AgentMarkDisplay::tint)
                                             : Theme::color(ColorRole::secondaryText));
  category_->setToolTip(qText(item.agentMarkHelp));
  exposure_->setCurrentIndex(item.isDirect ? 1 : 0);
  active_->setChecked(item.isActive);
  active_->setToolTip(qText(item.activeHelp));
  activeText_->setText(qText(item.activeText));
  // The setters above run for an unchanged item too, because a click may have moved the switch
  // away from the item's state.
  if (!changed) return;
  ServerBadges status;
  status.status = true;
  status.fill(statusBadges_, item);
  // Measured after the texts are set, since the name and author widths are read from the labels
  // themselves.
  headerWidths_ = measureHeader();
  // Forced, because the marks may differ although the stage stays the same.
  giveWay(true);
}

RowWidths ServerCard::measureHeader() const {
  const auto marks = cardHeaderBadges().measure(item_, kCardBadgeSpacing, kCardNarrowBadgeSpacing);
  RowWidths widths;
  // Two paddings of 14, the icon's 28 and two gaps of 8, one on each side of the titles, make 72;
  // an update symbol of 14 brings it to 86. The dot and its gap are not in this sum, as they go in
  // as the name's leading, 7 + 6 = 13.
  widths.fixed = 2 * kCardPadding + kCardIconSide + 2 * kCardHeaderSpacing + marks.fixed;
  measureTitleLines(widths, kCardDotSide + kCardDotGap, *name_, *author_);
  widths.chips = marks.chips;
  widths.chipSymbols = marks.chipSymbols;
  return widths;
}

// Needs `headerWidths_` to be set. Without `rebuild` it returns while the stage is the same, so
// dragging the window's edge doesn't rebuild the marks at each step.
void ServerCard::giveWay(bool rebuild) {
  const auto fit = rowGiveWay(width(), *headerWidths_);
  if (!rebuild && fit.stage == stage_) return;
  stage_ = fit.stage;
  // The gap must be the one `measureHeader` counted for this form: 6 between whole capsules, 4
  // between symbols.
  headerBadges_->layout()->setSpacing(fit.chipSymbols() ? kCardNarrowBadgeSpacing
                                                        : kCardBadgeSpacing);
  // The form's second value reaches just the status slot, which the header doesn't have, so false
  // changes nothing here.
  cardHeaderBadges().fill(headerBadges_, item_, {fit.chipSymbols(), false});
}

void ServerCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A resize that comes before the first measurement has no widths to work with; `setServer` calls
  // `giveWay` itself once they exist.
  if (headerWidths_) giveWay(false);
}

void ServerCard::showQuickActions() {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("quickActionsMenu"));
  // The actions hold a copy of the server and a reference to the model, not the card, so a
  // `setServer` while the menu is open doesn't change which server they act on.
  const MCPServer server = server_;
  ServerItemModel& items = items_;
  // Just the title of the exposure action is read from this item, so the tool count can be 0.
  const auto item = items_.item(server, 0, ServerItemModel::Layout::card);
  menu.addAction(Symbols::icon(ServerItemModel::refreshSymbol),
                 qText(ServerItemModel::refreshTitle),
                 [&items, server] { items.refreshTools(server); });
  menu.addAction(Symbols::icon(ServerItemModel::exposureActionSymbol),
                 qText(item.exposureActionTitle),
                 [&items, server] { items.toggleExposure(server); });
  menu.addSeparator();
  menu.addAction(Symbols::icon(ServerItemModel::removeSymbol, ColorRole::red),
                 qText(ServerItemModel::removeTitle), [&items, server] { items.remove(server); });
  // Opens with its corner at the button's lower left. `exec` returns when the menu closes, which
  // is why the menu can live on the stack.
  menu.exec(quickActions_->mapToGlobal(QPoint(0, quickActions_->height())));
}

void ServerCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onSelect_) onSelect_();
  QFrame::mousePressEvent(event);
}

void ServerCard::contextMenuEvent(QContextMenuEvent* event) {
  if (onContextMenu) onContextMenu(server_, event->globalPos());
  // Accepted even without a handler, so the event doesn't go on to the parent widget.
  event->accept();
}

void ServerCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kServerCardRadius, kServerCardRadius);
  // Filled before the base class paints, so the frame's own drawing lands on top. The radius is
  // the one given to `applyCardSelection`.
  painter.fillPath(path, Theme::color(ColorRole::controlBackground));
  QFrame::paintEvent(event);
}

}  // namespace varno
