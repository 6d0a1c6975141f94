/*
 * Shows one stack from a StackCellModel in two forms, a card for a grid and a row for a list. Both
 * are built once in their constructors and have no way to update afterwards, so a changed model
 * needs a new widget. The switch reports through onSetActive in both forms, while opening by mouse
 * is handled here for the card alone. The card's layout margins and its paintEvent both depend on
 * kStackDeckOffset and have to change together, or the contents would run off the front panel.
 */
#include "Views/Skills/StackCard.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Skills/SkillsViewKit.hpp"

namespace varno {
namespace {

// How far the rear panel of a stack card's deck sits below and beside the front.
constexpr int kStackDeckOffset = 7;

// The flag picks the accessible name: "Open" on the card, none on the row. The 12-px picture and
// its fixed size are the same for both.
QLabel* stackChevron(QWidget* parent, bool semibold) {
  auto* chevron = new QLabel(parent);
  chevron->setPixmap(Symbols::icon("chevron.right", ColorRole::tertiaryText).pixmap(12, 12));
  chevron->setAccessibleName(semibold ? QStringLiteral("Open") : QString());
  chevron->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return chevron;
}

// The row's chip carries a symbol beside the count; the card passes false and gets the text alone.
QWidget* stackCountChip(const StackCellModel& stack, bool withSymbol, QWidget* parent) {
  auto* chip = new TagChip(
      qText(stack.countText), Theme::color(ColorRole::secondaryText),
      withSymbol ? std::optional<std::string>(StackCellModel::rowChipSymbol) : std::nullopt,
      TagChip::Size::small, parent);
  chip->setObjectName(QStringLiteral("stackCount"));
  return chip;
}

}  // namespace

StackCard::StackCard(const StackCellModel& stack, ImageCache* icons, std::function<void()> onOpen,
                     std::function<void(bool)> onSetActive, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("stackCard"));
  setToolTip(qText(stack.openHelp));
  setAccessibleName(qText(stack.name));
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  // The front panel's padding, with the deck's room on the trailing and bottom sides.
  column->setContentsMargins(14, 14, 14 + kStackDeckOffset, 14 + kStackDeckOffset);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(9);
  header->addWidget(new ServerIconView(icons, stack.iconURL,
                                       std::string(StackCellModel::fallbackSymbol), 32, this));
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  auto* name = new ElidedLabel(qText(stack.name), Qt::ElideRight, this);
  name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  name->setObjectName(QStringLiteral("stackName"));
  QFont font = Theme::font(TextStyle::callout);
  font.setWeight(QFont::DemiBold);
  name->setFont(font);
  names->addWidget(name);
  // Cut in the middle, so both the start and the end of a long origin line stay readable.
  auto* origin = new ElidedLabel(qText(stack.originLine), Qt::ElideMiddle, this);
  origin->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  origin->setObjectName(QStringLiteral("stackOrigin"));
  origin->setFont(Theme::font(TextStyle::caption2));
  setTextColor(origin, Theme::color(ColorRole::secondaryText));
  names->addWidget(origin);
  // The names get the spare width, which holds the count chip at the trailing edge.
  header->addLayout(names, 1);
  header->addWidget(stackCountChip(stack, false, this), 0, Qt::AlignTop);
  column->addLayout(header);

  auto* blurb = skillsLabel(stack.blurb, TextStyle::caption, ColorRole::secondaryText, this);
  blurb->setObjectName(QStringLiteral("stackBlurb"));
  blurb->setWordWrap(true);
  blurb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for two lines plus 2 px, but no less than 30: a line spacing of 13 gives 28 and so 30, a
  // spacing of 16 gives 34. Minimum and maximum are set alike, so a short or empty blurb takes the
  // same room as a full one.
  const int lines = blurb->fontMetrics().lineSpacing() * 2 + 2;
  blurb->setMinimumHeight(std::max(30, lines));
  blurb->setMaximumHeight(std::max(30, lines));
  column->addWidget(blurb);
  // Height beyond what the contents need goes here, so the rule and the footer stay at the bottom
  // of the card.
  column->addStretch(1);
  column->addWidget(hairline(this, false, 0.4));

  auto* footer = new QHBoxLayout;
  // The switch is a button and takes its own mouse presses, so using it does not also reach
  // mousePressEvent and open the stack.
  footer->addWidget(
      activeSwitch(stack.isOn, StackCellModel::switchHelp, std::move(onSetActive), this));
  auto* active = skillsLabel(stack.activeText, TextStyle::caption, ColorRole::secondaryText, this);
  active->setObjectName(QStringLiteral("stackActive"));
  footer->addWidget(active);
  footer->addStretch(1);
  footer->addWidget(stackChevron(this, true));
  column->addLayout(footer);
  setMinimumHeight(skillsCardHeight);
}

// Paints from back to front, so each panel covers most of the one behind it. The front is the
// widget less the offset: at 300 by 168 it is 293 by 161, and the rear panel, moved by 7, ends
// exactly at 300 by 168 without being clipped.
void StackCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF front(0, 0, width() - kStackDeckOffset, height() - kStackDeckOffset);
  painter.setOpacity(0.35);
  paintCardPanel(painter, front.translated(kStackDeckOffset, kStackDeckOffset), 0.4);
  painter.setOpacity(0.6);
  paintCardPanel(painter, front.translated(kStackDeckOffset / 2.0, kStackDeckOffset / 2.0), 0.4);
  // The painter's opacity fades fill and border together and stays set between calls, so it has to
  // return to 1 before the front panel.
  painter.setOpacity(1);
  paintCardPanel(painter, front, 0.6);
}

void StackCard::mousePressEvent(QMouseEvent* event) {
  // Opens on the press, not the release. Presses of other buttons do nothing but are accepted as
  // well, so they do not travel on to the parent widget.
  if (event->button() == Qt::LeftButton && onOpen_) onOpen_();
  event->accept();
}

StackRow::StackRow(const StackCellModel& stack, ImageCache* icons,
                   std::function<void(bool)> onSetActive, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("stackRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(10);
  // The icon over a faint square offset behind it: a deck in small.
  auto* deck = new QWidget(this);
  // The deck has no layout; its two children are placed by hand. The 24-px icon spans 0 to 24 and
  // the square 3 to 25, so a 1-px edge of the square shows on the right and at the bottom.
  deck->setFixedSize(28, 28);
  auto* behind = new QFrame(deck);
  behind->setGeometry(3, 3, 22, 22);
  behind->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 5px;")
          .arg(Theme::css(Theme::withAlpha(Theme::color(ColorRole::controlBackground), 0.5))));
  // Created after the square, so it is stacked above it.
  auto* icon = new ServerIconView(icons, stack.iconURL, std::string(StackCellModel::fallbackSymbol),
                                  24, deck);
  icon->move(0, 0);
  row->addWidget(deck, 0, Qt::AlignTop);

  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new ElidedLabel(qText(stack.name), Qt::ElideRight, this);
  name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  name->setObjectName(QStringLiteral("stackName"));
  QFont font = Theme::font(TextStyle::body);
  font.setWeight(QFont::Medium);
  name->setFont(font);
  names->addWidget(name);
  auto* origin = new ElidedLabel(qText(stack.originLine), Qt::ElideMiddle, this);
  origin->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  origin->setObjectName(QStringLiteral("stackOrigin"));
  origin->setFont(Theme::font(TextStyle::caption2));
  setTextColor(origin, Theme::color(ColorRole::tertiaryText));
  names->addWidget(origin);
  row->addLayout(names, 1);
  row->addWidget(stackCountChip(stack, true, this));
  row->addWidget(activeSwitch(stack.isOn, StackCellModel::switchHelp, std::move(onSetActive), this,
                              ToggleSwitch::Size::mini));
  row->addWidget(stackChevron(this, false));
}

}  // namespace varno
