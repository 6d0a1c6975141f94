/*
 * Lays out a settings pane as a scrolling page of sections, where each section stacks its rows in
 * a styled box and a labelled row rearranges itself to fit its width. A pane adds its sections,
 * fills them through the row methods and calls finish() last, since anything added later would
 * land below the stretch. Widgets handed in are reparented into the form, so Qt deletes them with
 * it. Colours are read from the theme while a widget is built, so a later change of look needs the
 * widgets built again.
 */
#include "Views/Settings/SettingsForm.hpp"

#include <QFrame>
#include <QResizeEvent>
#include <algorithm>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

constexpr int kSettingsFormMargin = 16;
constexpr int kSettingsBoxPadding = 12;
constexpr int kSettingsRowSpacing = 12;

void settingsFormTextColor(QWidget* widget, ColorRole role) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, Theme::color(role));
  widget->setPalette(palette);
}

}  // namespace

// The status colours are adjusted against the control background because the section box is filled
// with it; the two text colours are returned as the theme gives them.
QColor settingsTintColor(VaultTint tint) {
  const QColor background = Theme::color(ColorRole::controlBackground);
  switch (tint) {
    case VaultTint::green:
      return Theme::readable(Theme::color(ColorRole::green), background);
    case VaultTint::orange:
      return Theme::readable(Theme::color(ColorRole::orange), background);
    case VaultTint::red:
      return Theme::readable(Theme::color(ColorRole::red), background);
    case VaultTint::primary:
      return Theme::color(ColorRole::primaryText);
    // Shares the return after the switch, which also covers a value outside the enumeration.
    case VaultTint::secondary:
      break;
  }
  return Theme::color(ColorRole::secondaryText);
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // The page follows the viewport's width. With no horizontal scroll bar, a row that cannot shrink
  // would be cut off, which is why LabeledRow reports a narrow minimum.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("settingsFormPage"));
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(kSettingsFormMargin, kSettingsFormMargin, kSettingsFormMargin,
                              kSettingsFormMargin);
  column_->setSpacing(18);
  setWidget(page);
  // Has to come after setWidget(), which turns the page's background filling on again.
  viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
}

SettingsSection* SettingsForm::addSection(const QString& header, const QString& footer) {
  auto* section = new SettingsSection(header, footer, widget());
  column_->addWidget(section);
  return section;
}

// The parameter hides QScrollArea::widget(), so the page is reached through `this->`.
void SettingsForm::addWidget(QWidget* widget) {
  widget->setParent(this->widget());
  column_->addWidget(widget);
}

void SettingsForm::finish() { column_->addStretch(1); }

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!header.isEmpty()) {
    auto* label = new QLabel(header, this);
    label->setObjectName(QStringLiteral("sectionHeader"));
    label->setFont(Theme::font(TextStyle::headline));
    label->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(label);
  }
  box_ = new QFrame(this);
  box_->setObjectName(QStringLiteral("settingsBox"));
  // The selector limits the style to the box itself. Without it the background and border would
  // pass down to the labels and controls inside.
  box_->setStyleSheet(QStringLiteral("#settingsBox { background: %1; border: 1px solid %2; "
                                     "border-radius: 8px; }")
                          .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                               Theme::css(Theme::color(ColorRole::separator))));
  rows_ = new QVBoxLayout(box_);
  rows_->setContentsMargins(kSettingsBoxPadding, 8, kSettingsBoxPadding, 8);
  rows_->setSpacing(8);
  layout->addWidget(box_);
  // With an empty footer footer_ stays null, so callers of footerLabel() must check it.
  if (!footer.isEmpty()) {
    footer_ = new QLabel(footer, this);
    footer_->setObjectName(QStringLiteral("sectionFooter"));
    footer_->setFont(Theme::font(TextStyle::caption));
    footer_->setWordWrap(true);
    footer_->setContentsMargins(4, 0, 4, 0);
    settingsFormTextColor(footer_, ColorRole::secondaryText);
    layout->addWidget(footer_);
  }
}

// The line goes in before a new row instead of after the old one, so no line precedes the first
// row or trails the last. Two addRow() calls leave three items: row, hairline, row.
void SettingsSection::addDivider() {
  if (rows_->count() > 0) rows_->addWidget(hairline(box_));
}

QWidget* SettingsSection::addRow(QWidget* content) {
  addDivider();
  content->setParent(box_);
  rows_->addWidget(content);
  return content;
}

// Returns the row, not the control, so hiding the result hides the title too.
QWidget* SettingsSection::addLabeledRow(const QString& title, QWidget* control) {
  return addRow(new LabeledRow(title, control));
}

QWidget* SettingsSection::addStatusLine(std::string_view symbol, VaultTint tint,
                                        const QString& text, const QString& objectName) {
  // Part of the row above it: no divider between them.
  auto* line = new QWidget(box_);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel(line);
  // The symbol's name derives from the text's: "status" gives "statusSymbol", so both can be found
  // separately.
  icon->setObjectName(objectName + QStringLiteral("Symbol"));
  icon->setPixmap(Symbols::icon(symbol, settingsTintColor(tint)).pixmap(14, 14));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new QLabel(text, line);
  label->setObjectName(objectName);
  label->setFont(Theme::font(TextStyle::caption));
  label->setWordWrap(true);
  settingsFormTextColor(label, ColorRole::secondaryText);
  layout->addWidget(label, 1);
  rows_->addWidget(line);
  return line;
}

LabeledRow::LabeledRow(const QString& title, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control) {
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kSettingsRowSpacing);
  title_ = new QLabel(title, this);
  title_->setFont(Theme::font(TextStyle::body));
  layout_->addWidget(title_, 0, Qt::AlignVCenter);
  layout_->addStretch(1);
  control_->setParent(this);
  layout_->addWidget(control_, 0, Qt::AlignVCenter);
}

// The layout's own minimum would add both widths side by side and keep the row from ever getting
// narrow enough to stack. With a title of 120 and a control of 200 this gives 200, not 332.
QSize LabeledRow::minimumSizeHint() const {
  const QSize title = title_->minimumSizeHint();
  const QSize control = control_->minimumSizeHint();
  return {std::max(title.width(), control.width()), std::max(title.height(), control.height())};
}

void LabeledRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width needed does not depend on the current direction, so stacking cannot undo itself.
  // With a title of 150 and a control minimum of 200 it is 362: a row of 361 stacks, one of 362
  // stays side by side.
  const int needed =
      title_->sizeHint().width() + kSettingsRowSpacing + control_->minimumSizeHint().width();
  const auto direction =
      event->size().width() < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  if (layout_->direction() == direction) return;
  layout_->setDirection(direction);
  // Stacked, vertical centring alone would let the control stretch over the whole width; left
  // alignment keeps it at its own width under the title.
  const Qt::Alignment align =
      direction == QBoxLayout::TopToBottom ? Qt::AlignLeft : Qt::AlignVCenter;
  layout_->setAlignment(title_, align);
  layout_->setAlignment(control_, align);
}

}  // namespace varno
