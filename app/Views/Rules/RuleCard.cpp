/*
 * Builds a rule's row and its card from one set of small factory functions, so both show the same
 * symbol, name, estimate and switch under the same object names. Texts, switch state and selected
 * look are taken from the item in the constructor and there is no way to update them, so a changed
 * rule needs a new widget. User actions leave through the callbacks: the switch through
 * `onSetActive`, a right click through the menu callback in the shared base, and a left press on a
 * card through `onSelect_`.
 */
#include "Views/Rules/RuleCard.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Rules/RulesTintColor.hpp"

namespace varno {
namespace {

// Used for both the painted panel and the selection look, so that their corners coincide.
constexpr double kRuleCardRadius = 12;

QLabel* ruleCellSymbol(const RulesListModel::Item& item, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("ruleSymbol"));
  label->setPixmap(Symbols::icon(item.symbol, rulesColor(item.symbolTint)).pixmap(16, 16));
  label->setFixedSize(16, 16);
  label->setToolTip(qText(item.symbol));
  return label;
}

QLabel* ruleCellText(const QString& text, TextStyle style, ColorRole role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QLabel otherwise guesses the format, and a text that looks like markup would be rendered as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  setTextColor(label, Theme::color(role));
  return label;
}

ElidedLabel* ruleCellName(const RulesListModel::Item& item, QFont font, QWidget* parent) {
  // Cutting the middle keeps both the start of the name and its extension readable.
  auto* name = new ElidedLabel(qText(item.filename), Qt::ElideMiddle, parent);
  name->setObjectName(QStringLiteral("ruleName"));
  name->setFont(font);
  // With the width hint ignored, a long file name is shortened to the space left instead of
  // widening the row or card.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return name;
}

// The estimate in the smallest caption, tertiary: "<n> tok".
QLabel* ruleCellTokens(const RulesListModel::Item& item, QWidget* parent) {
  auto* tokens =
      ruleCellText(qText(item.tokens), TextStyle::caption2, ColorRole::tertiaryText, parent);
  tokens->setObjectName(QStringLiteral("ruleTokens"));
  return tokens;
}

ToggleSwitch* ruleCellSwitch(const RulesListModel::Item& item, ToggleSwitch::Size size,
                             std::function<void(bool)> onSetActive, QWidget* parent) {
  auto* toggle = new ToggleSwitch(size, parent);
  toggle->setObjectName(QStringLiteral("ruleActive"));
  toggle->setAccessibleName(qText(RulesListModel::activeLabel));
  toggle->setChecked(item.isActive);
  toggle->setToolTip(qText(item.activeHelp));
  // `clicked` comes from the user's click and not from setChecked(), so setting the initial state
  // above writes nothing back. An empty callback is allowed and leaves the switch without effect
  // on the rule.
  QObject::connect(toggle, &QAbstractButton::clicked, toggle,
                   [onSetActive = std::move(onSetActive)](bool on) {
                     if (onSetActive) onSetActive(on);
                   });
  return toggle;
}

}  // namespace

RuleCell::RuleCell(std::function<void()> onSelect, OpenMenu openMenu, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), openMenu_(std::move(openMenu)) {}

// Passes this cell as the widget the menu belongs to, with the position in screen coordinates. The
// event is accepted even without a callback, so a parent does not open a menu of its own for it.
void RuleCell::contextMenuEvent(QContextMenuEvent* event) {
  if (openMenu_) openMenu_(this, event->globalPos());
  event->accept();
}

RuleRow::RuleRow(const RulesListModel::Item& item, std::function<void()> onSelect,
                 std::function<void(bool)> onSetActive, OpenMenu openMenu, QWidget* parent)
    : RuleCell(std::move(onSelect), std::move(openMenu), parent) {
  setObjectName(QStringLiteral("ruleRow"));
  setAccessibleName(qText(item.filename));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(10);
  row->addWidget(ruleCellSymbol(item, this), 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  QFont nameFont = Theme::font(TextStyle::body);
  // The weight is changed on a local copy, so the theme's body font stays as it is for others.
  nameFont.setWeight(QFont::Medium);
  names->addWidget(ruleCellName(item, nameFont, this));
  auto* editor =
      ruleCellText(qText(item.editor), TextStyle::caption, ColorRole::secondaryText, this);
  editor->setObjectName(QStringLiteral("ruleEditor"));
  names->addWidget(editor);
  // The stretch of 1 gives the names all spare width; the symbol, estimate and switch keep their
  // own.
  row->addLayout(names, 1);
  row->addWidget(ruleCellTokens(item, this), 0, Qt::AlignVCenter);
  row->addWidget(ruleCellSwitch(item, ToggleSwitch::Size::mini, std::move(onSetActive), this), 0,
                 Qt::AlignVCenter);
}

// Stacks three lines with a divider before the last. The parts match those of RuleRow, except that
// the editor is a chip and the switch has a visible caption.
RuleCard::RuleCard(const RulesListModel::Item& item, bool isSelected,
                   std::function<void()> onSelect, std::function<void(bool)> onSetActive,
                   OpenMenu openMenu, QWidget* parent)
    : RuleCell(std::move(onSelect), std::move(openMenu), parent) {
  setObjectName(QStringLiteral("ruleCard"));
  setAccessibleName(qText(item.filename));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);

  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  first->addWidget(ruleCellSymbol(item, this), 0, Qt::AlignVCenter);
  first->addWidget(ruleCellName(item, Theme::font(TextStyle::headline), this), 1);
  column->addLayout(first);

  auto* second = new QHBoxLayout;
  second->setSpacing(6);
  auto* chip =
      new TagChip(qText(item.editor), std::nullopt, std::nullopt, TagChip::Size::small, this);
  chip->setObjectName(QStringLiteral("ruleEditor"));
  chip->setToolTip(qText(RulesListModel::editorChipHelp));
  second->addWidget(chip);
  // The stretch pushes the estimate to the right edge; the fixed 4 px after it keep a gap when a
  // long chip leaves the stretch no room.
  second->addStretch(1);
  second->addSpacing(4);
  second->addWidget(ruleCellTokens(item, this));
  column->addLayout(second);

  column->addWidget(hairline(this, false, 0.4));

  auto* toggleRow = new QHBoxLayout;
  auto* label = ruleCellText(qText(RulesListModel::activeLabel), TextStyle::caption,
                             ColorRole::secondaryText, this);
  toggleRow->addWidget(label);
  toggleRow->addStretch(1);
  auto* toggle = ruleCellSwitch(item, ToggleSwitch::Size::small, std::move(onSetActive), this);
  // Links the caption to the switch, so accessibility tools can tell which control it describes.
  label->setBuddy(toggle);
  toggleRow->addWidget(toggle);
  column->addLayout(toggleRow);
  applyCardSelection(this, isSelected, kRuleCardRadius);
}

void RuleCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset keeps the antialiased edge inside the widget: a 200 × 100 card is filled
  // from 0.5 to 199.5 across. Pixels outside the rounded corners are left unpainted.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRuleCardRadius,
                       kRuleCardRadius);
  painter.fillPath(shape, Theme::color(ColorRole::controlBackground));
}

void RuleCard::mousePressEvent(QMouseEvent* event) {
  // Selection happens on the press, without waiting for the release. Other buttons are accepted
  // below but do nothing; the context menu still opens, because it arrives as a separate event.
  if (event->button() == Qt::LeftButton && onSelect_) onSelect_();
  event->accept();
}

}  // namespace varno
