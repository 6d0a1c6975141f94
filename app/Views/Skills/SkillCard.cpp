/*
 * Lays out a skill in two forms, a grid card and a list row, from a model read once in the
 * constructor. Neither form has a way to update itself, so changed data needs a new widget. Both
 * hand the activation callback on to their switch and share the update badge; the card also paints
 * its own panel and reports a left press as a selection, while the row handles no mouse events
 * itself.
 */
#include "Views/Skills/SkillCard.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Skills/SkillsViewKit.hpp"

namespace varno {

// Makes the badge unconditionally: both callers check updateAvailable first, so a skill without an
// update gets no widget and no gap.
QWidget* skillUpdateBadge(const SkillCardModel& card, QWidget* parent) {
  auto* badge =
      new TagChip(qText(SkillCardModel::updateText), Theme::color(ColorRole::blue),
                  std::string(SkillCardModel::updateSymbol), TagChip::Size::small, parent);
  badge->setObjectName(QStringLiteral("updateBadge"));
  badge->setToolTip(qText(card.updateHelp));
  return badge;
}

SkillCard::SkillCard(const SkillCardModel& card, bool isSelected, ImageCache* icons,
                     std::function<void()> onSelect, std::function<void(bool)> onSetActive,
                     QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("skillCard"));
  setAccessibleName(qText(card.title));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new ServerIconView(icons, card.iconURL, card.fallbackSymbol, 22, this));
  auto* title = new ElidedLabel(qText(card.title), Qt::ElideRight, this);
  // With the stretch of 1 the title takes the width that the icon and badge leave, so a long title
  // gives way before they do.
  title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  title->setObjectName(QStringLiteral("skillTitle"));
  title->setFont(Theme::font(TextStyle::headline));
  header->addWidget(title, 1);
  if (card.updateAvailable) header->addWidget(skillUpdateBadge(card, this));
  column->addLayout(header);

  auto* description =
      skillsLabel(card.description, TextStyle::caption, ColorRole::secondaryText, this);
  description->setObjectName(QStringLiteral("skillDescription"));
  description->setWordWrap(true);
  // Room for two lines and 2 spare pixels: a line spacing of 15 gives a cap of 32, and text beyond
  // it is cut off.
  description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
  // Aligned to the top, a text that is too long loses its end; centred vertically, it would lose
  // part of its first line as well.
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(description);

  // Without tags the row is left out altogether, along with its spacing, and moreTags is then not
  // shown either.
  if (!card.tags.empty()) {
    auto* tags = new QHBoxLayout;
    tags->setSpacing(5);
    for (const auto& tag : card.tags) {
      auto* chip = new TagChip(qText(tag), Theme::color(ColorRole::secondaryText), std::nullopt,
                               TagChip::Size::small, this);
      chip->setObjectName(QStringLiteral("tagChip"));
      tags->addWidget(chip);
    }
    if (card.moreTags) {
      auto* more = skillsLabel(*card.moreTags, TextStyle::caption2, ColorRole::tertiaryText, this,
                               QFont::Medium);
      more->setObjectName(QStringLiteral("moreTags"));
      tags->addWidget(more);
    }
    tags->addStretch(1);
    column->addLayout(tags);
  }
  // Takes up the spare height, so the hairline and footer stay at the bottom of a card whose text
  // is short or whose tags are absent.
  column->addStretch(1);
  column->addWidget(hairline(this, false, 0.4));

  auto* footer = new QHBoxLayout;
  // The callback is moved into the switch, not kept by the card; `onSetActive` must not be used
  // after this.
  footer->addWidget(activeSwitch(card.isActive, card.switchHelp, std::move(onSetActive), this));
  auto* state = skillsLabel(card.activeText, TextStyle::caption, ColorRole::secondaryText, this);
  state->setObjectName(QStringLiteral("activeText"));
  footer->addWidget(state);
  footer->addStretch(1);
  // The stretch before it can shrink to nothing; this keeps at least 4 pixels between the state
  // and the token estimate.
  footer->addSpacing(4);
  auto* tokens = skillsLabel(card.tokens, TextStyle::caption2, ColorRole::tertiaryText, this);
  tokens->setObjectName(QStringLiteral("tokens"));
  footer->addWidget(tokens);
  column->addLayout(footer);
  setMinimumHeight(skillsCardHeight);
  applyCardSelection(this, isSelected, 12);
}

// Runs before the child widgets are painted, so the panel lies beneath them.
void SkillCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCardPanel(painter, rect(), 0);
}

// Presses that the child widgets ignore arrive here too. Just the left button selects, and an
// empty callback is allowed, but a press of any button is accepted and so does not travel on to
// the parent.
void SkillCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onSelect_) onSelect_();
  event->accept();
}

// The switch sits beside the column, not in its first line, so it is centred against the title and
// description together. The callback is moved into it at the end.
SkillRow::SkillRow(const SkillCardModel& card, ImageCache* icons,
                   std::function<void(bool)> onSetActive, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("skillRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(10);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(new ServerIconView(icons, card.iconURL, card.fallbackSymbol, 20, this));
  auto* title = new ElidedLabel(qText(card.title), Qt::ElideRight, this);
  title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  title->setObjectName(QStringLiteral("skillTitle"));
  QFont font = Theme::font(TextStyle::body);
  font.setWeight(QFont::Medium);
  title->setFont(font);
  line->addWidget(title, 1);
  if (card.updateAvailable) line->addWidget(skillUpdateBadge(card, this));
  auto* tokens = skillsLabel(card.tokens, TextStyle::caption2, ColorRole::tertiaryText, this);
  tokens->setObjectName(QStringLiteral("tokens"));
  line->addWidget(tokens);
  column->addLayout(line);
  // An elided label in place of the card's wrapped one: the description keeps to one line, and the
  // row's height does not depend on its length.
  auto* description = new ElidedLabel(qText(card.description), Qt::ElideRight, this);
  description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  description->setFont(Theme::font(TextStyle::caption));
  setTextColor(description, Theme::color(ColorRole::secondaryText));
  column->addWidget(description);
  row->addLayout(column, 1);
  row->addWidget(activeSwitch(card.isActive, card.switchHelp, std::move(onSetActive), this,
                              ToggleSwitch::Size::mini));
}

}  // namespace varno
