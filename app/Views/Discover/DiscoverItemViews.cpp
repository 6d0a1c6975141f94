/*
 * Draws the items of the Discover lists, registry servers and skill groups, each as a compact row
 * or as a card. Each constructor lays out its empty widgets and ends by calling setServer() or
 * setGroup(), which can be called again later to refill the same widgets without a new layout. The
 * small coloured pills are the exception: they are deleted and made again on each fill. Cards
 * share a base that handles focus, clicks, keys and the panel behind them, while rows add no input
 * handling of their own.
 */
#include "Views/Discover/DiscoverItemViews.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/LineLimitedLabel.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SectionKeys.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Skills/SkillsViewKit.hpp"

namespace varno {
namespace {

// The secondary case leaves the switch for the return below, which also gives every path a colour.
QColor discoverTintColor(DiscoverTint tint) {
  switch (tint) {
    case DiscoverTint::green:
      return Theme::color(ColorRole::green);
    case DiscoverTint::orange:
      return Theme::color(ColorRole::orange);
    case DiscoverTint::secondary:
      break;
  }
  return Theme::color(ColorRole::secondaryText);
}

// Made for text of unknown length. The Ignored width means the text does not ask the layout for
// room: the label takes the width it is given and ends in an ellipsis, so a long title cannot
// widen a row or card.
ElidedLabel* discoverElided(TextStyle style, ColorRole role, QWidget* parent,
                            QFont::Weight weight = QFont::Normal) {
  auto* label = new ElidedLabel(QString(), Qt::ElideRight, parent);
  QFont font = Theme::font(style);
  font.setWeight(weight);
  label->setFont(font);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextColor(label, Theme::color(role));
  return label;
}

// For short texts such as a version, shown at their full width and without interpreting markup.
QLabel* discoverLabel(TextStyle style, ColorRole role, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  setTextColor(label, Theme::color(role));
  return label;
}

// An empty row that fillDiscoverPills() fills; that function needs the layout set here.
QWidget* discoverPillHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("discoverPills"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  return holder;
}

// A missing text becomes an empty string, which callers then test with isEmpty() to hide the
// label.
QString discoverOptional(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

// Replaces all pills in the holder, in the order given; an empty list leaves it empty. The holder
// must already have a layout, as those from discoverPillHolder do.
void fillDiscoverPills(QWidget* holder, const std::vector<DiscoverPill>& pills) {
  auto* layout = holder->layout();
  while (auto* item = layout->takeAt(0)) {
    // The layout no longer owns an item once it is taken, and never deletes the widget, so both
    // are deleted here.
    delete item->widget();
    delete item;
  }
  for (const auto& pill : pills) {
    auto* chip = new TagChip(QString::fromStdString(pill.text), discoverTintColor(pill.tint),
                             pill.symbol, TagChip::Size::small, holder);
    chip->setObjectName(QStringLiteral("discoverPill"));
    layout->addWidget(chip);
    // On a refill the holder may already be on screen, and a child added then starts hidden.
    chip->show();
  }
}

DiscoverRow::DiscoverRow(ImageCache* cache, const RegistryServer& server, bool isInstalled,
                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("discoverRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(10);
  // Created without an address; setServer() at the end of the constructor supplies it, as it does
  // for later servers.
  icon_ = new ServerIconView(cache, std::nullopt,
                             std::string(DiscoverItemTexts::serverFallbackSymbol), 30, this);
  row->addWidget(icon_);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  title_ = discoverElided(TextStyle::body, ColorRole::primaryText, this, QFont::Medium);
  title_->setObjectName(QStringLiteral("discoverTitle"));
  // Replaces the Ignored width from discoverElided: the title may shrink but does not grow beyond
  // its size hint, so the author and version follow right behind a short title instead of being
  // pushed to the far edge.
  title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  first->addWidget(title_, 1);
  author_ = discoverLabel(TextStyle::caption2, ColorRole::tertiaryText, this);
  first->addWidget(author_);
  version_ = discoverLabel(TextStyle::caption2, ColorRole::tertiaryText, this);
  QFont mono = Theme::font(TextStyle::monospaced);
  // Takes the size of the caption2 font so the version lines up with the author. This needs a
  // theme font sized in pixels, since pixelSize() returns -1 for one sized in points.
  mono.setPixelSize(Theme::font(TextStyle::caption2).pixelSize());
  version_->setFont(mono);
  first->addWidget(version_);
  // Takes up the width the capped title leaves over.
  first->addStretch(0);
  column->addLayout(first);
  description_ = discoverElided(TextStyle::caption, ColorRole::secondaryText, this);
  description_->setObjectName(QStringLiteral("discoverDescription"));
  column->addWidget(description_);
  row->addLayout(column, 1);
  badge_ = discoverPillHolder(this);
  row->addWidget(badge_);
  setServer(server, isInstalled);
}

// Refills the row in place and keeps its own copy of the server.
void DiscoverRow::setServer(const RegistryServer& server, bool isInstalled) {
  server_ = server;
  icon_->setUrl(server.iconURL);
  title_->setText(QString::fromStdString(server.title));
  author_->setText(discoverOptional(DiscoverItemTexts::authorLine(server)));
  // Hiding an empty label also removes its spacing, so a row without an author shows no hole
  // between title and version.
  author_->setVisible(!author_->text().isEmpty());
  version_->setText(discoverOptional(DiscoverItemTexts::versionLine(server)));
  version_->setVisible(!version_->text().isEmpty());
  description_->setText(QString::fromStdString(server.description));
  std::vector<DiscoverPill> pills;
  // A server has at most one badge; without one the holder is emptied, which also clears the badge
  // of the previous server.
  if (auto pill = DiscoverItemTexts::serverBadge(server, isInstalled)) pills.push_back(*pill);
  fillDiscoverPills(badge_, pills);
}

// The selection is applied once, here; setServer() does not change it.
DiscoverCard::DiscoverCard(ImageCache* cache, const RegistryServer& server, bool isInstalled,
                           bool isSelected, std::function<void()> onSelect, QWidget* parent)
    : DiscoverSelectableCard(std::move(onSelect), parent) {
  setObjectName(QStringLiteral("discoverCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(9);
  icon_ = new ServerIconView(cache, std::nullopt,
                             std::string(DiscoverItemTexts::serverFallbackSymbol), 32, this);
  header->addWidget(icon_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  title_ = discoverElided(TextStyle::callout, ColorRole::primaryText, this, QFont::DemiBold);
  title_->setObjectName(QStringLiteral("discoverTitle"));
  titles->addWidget(title_);
  author_ = discoverElided(TextStyle::caption2, ColorRole::secondaryText, this);
  // The author label is never hidden on a card. Reserving one line even when it is empty keeps the
  // title and the description at the same height on cards with and without an author.
  author_->setMinimumHeight(author_->fontMetrics().height());
  titles->addWidget(author_);
  header->addLayout(titles, 1);
  badge_ = discoverPillHolder(this);
  header->addWidget(badge_, 0, Qt::AlignTop);
  column->addLayout(header);
  // Limited to 3 lines, so a long description cannot make its card grow without bound.
  description_ = new LineLimitedLabel(QString(), 3, this);
  description_->setObjectName(QStringLiteral("discoverDescription"));
  description_->setFont(Theme::font(TextStyle::caption));
  setTextColor(description_, Theme::color(ColorRole::secondaryText));
  column->addWidget(description_);
  version_ = discoverLabel(TextStyle::caption2, ColorRole::tertiaryText, this);
  QFont mono = Theme::font(TextStyle::monospaced);
  mono.setPixelSize(Theme::font(TextStyle::caption2).pixelSize());
  version_->setFont(mono);
  // Reserves a line for the version as well, for the same reason as the author above.
  version_->setMinimumHeight(version_->fontMetrics().height());
  column->addWidget(version_);
  applyCardSelection(this, isSelected, 12);
  setServer(server, isInstalled);
}

// Unlike the row, it leaves empty labels visible, so their reserved lines stay. The title also
// becomes the card's accessible name, since the card itself takes the focus.
void DiscoverCard::setServer(const RegistryServer& server, bool isInstalled) {
  server_ = server;
  icon_->setUrl(server.iconURL);
  title_->setText(QString::fromStdString(server.title));
  setAccessibleName(title_->text());
  author_->setText(discoverOptional(DiscoverItemTexts::authorLine(server)));
  description_->setText(QString::fromStdString(server.description));
  version_->setText(discoverOptional(DiscoverItemTexts::versionLine(server)));
  std::vector<DiscoverPill> pills;
  if (auto pill = DiscoverItemTexts::serverBadge(server, isInstalled)) pills.push_back(*pill);
  fillDiscoverPills(badge_, pills);
}

// StrongFocus lets the card be reached by Tab as well as by a click, which keyPressEvent() depends
// on. The callback may be empty; the card then still takes focus but selects nothing.
DiscoverSelectableCard::DiscoverSelectableCard(std::function<void()> onSelect, QWidget* parent)
    : QFrame(parent), onSelect_(std::move(onSelect)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

// Selects on the press, not on the release. The event is accepted for the other buttons too, so no
// press goes on to the parent widget.
void DiscoverSelectableCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onSelect_) onSelect_();
  event->accept();
}

// Keys that do not activate go on to QFrame, so parents can still react to them. Without a
// callback the activating keys take that way too.
void DiscoverSelectableCard::keyPressEvent(QKeyEvent* event) {
  if (sectionKeyActivates(event) && onSelect_) {
    onSelect_();
    return;
  }
  QFrame::keyPressEvent(event);
}

void DiscoverSelectableCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paintCardPanel(painter, QRectF(rect()), 0.5);
  // Drawn after the panel, which would otherwise cover it.
  if (hasFocus()) paintCardFocus(painter, QRectF(rect()));
  QFrame::paintEvent(event);
}

// The avatar is given only here; the icon view is not kept in a member, and setGroup() changes
// just the texts and badges.
SkillGroupRow::SkillGroupRow(ImageCache* cache, std::optional<std::string> avatarURL,
                             const SkillGroup& group, std::int64_t installed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("skillGroupRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(10);
  row->addWidget(new ServerIconView(cache, std::move(avatarURL),
                                    std::string(DiscoverItemTexts::groupFallbackSymbol), 30, this));
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  repo_ = discoverElided(TextStyle::body, ColorRole::primaryText, this, QFont::Medium);
  repo_->setObjectName(QStringLiteral("discoverTitle"));
  column->addWidget(repo_);
  owner_ = discoverElided(TextStyle::caption2, ColorRole::tertiaryText, this);
  column->addWidget(owner_);
  row->addLayout(column, 1);
  badges_ = discoverPillHolder(this);
  row->addWidget(badges_);
  setGroup(group, installed);
}

// Refills the texts in place. The number installed is passed in with the group because the badges
// depend on both.
void SkillGroupRow::setGroup(const SkillGroup& group, std::int64_t installed) {
  group_ = group;
  repo_->setText(QString::fromStdString(group.repo));
  owner_->setText(QString::fromStdString(group.owner));
  fillDiscoverPills(badges_, DiscoverItemTexts::groupBadges(group, installed));
}

// Differs from the row in that the badges get a line of their own below the header, where several
// fit without squeezing the repository name.
SkillGroupCard::SkillGroupCard(ImageCache* cache, std::optional<std::string> avatarURL,
                               const SkillGroup& group, std::int64_t installed, bool isSelected,
                               std::function<void()> onSelect, QWidget* parent)
    : DiscoverSelectableCard(std::move(onSelect), parent) {
  setObjectName(QStringLiteral("skillGroupCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(9);
  header->addWidget(new ServerIconView(
      cache, std::move(avatarURL), std::string(DiscoverItemTexts::groupFallbackSymbol), 32, this));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(1);
  repo_ = discoverElided(TextStyle::callout, ColorRole::primaryText, this, QFont::DemiBold);
  repo_->setObjectName(QStringLiteral("discoverTitle"));
  titles->addWidget(repo_);
  owner_ = discoverElided(TextStyle::caption2, ColorRole::secondaryText, this);
  titles->addWidget(owner_);
  header->addLayout(titles, 1);
  column->addLayout(header);
  badges_ = discoverPillHolder(this);
  // AlignLeft keeps the holder at the width of its pills; without it the holder would span the
  // whole card.
  column->addWidget(badges_, 0, Qt::AlignLeft);
  // As on the server card, the selected look is set only at construction.
  applyCardSelection(this, isSelected, 12);
  setGroup(group, installed);
}

// Also renews the accessible name, so that it matches the repository shown after a refill.
void SkillGroupCard::setGroup(const SkillGroup& group, std::int64_t installed) {
  group_ = group;
  repo_->setText(QString::fromStdString(group.repo));
  setAccessibleName(repo_->text());
  owner_->setText(QString::fromStdString(group.owner));
  fillDiscoverPills(badges_, DiscoverItemTexts::groupBadges(group, installed));
}

}  // namespace varno
