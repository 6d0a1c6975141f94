/*
 * Runs the export sheet as two stacked pages, picking and outcome, with the model's result
 * deciding which one shows. Ticks, quick choices and Export go to the model; its notifications
 * lead to refresh(), which selects the page, fills in the texts and swaps the footer buttons. The
 * list of rules is rebuilt from scratch, but just when it differs from the copy kept of the rows
 * last shown. Cancel and Done both leave through `dismiss_`, as the sheet does not close itself.
 */
#include "Views/Rules/RulesExportSheet.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Rules/RulesTintColor.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

QPushButton* rulesExportChoice(std::string_view title, const QString& name, QWidget* parent) {
  auto* button = rulesSheetButton(title, name, false, parent);
  button->setFont(Theme::font(TextStyle::caption));
  // Keeps the quick choices from competing with Export for the role of default button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

RulesExportSheet::RulesExportSheet(SystemRuleManager& rules, ChooseFolder chooseFolder,
                                   std::function<void()> dismiss, QWidget* parent)
    : RulesSheetFrame(parent),
      model_(rules, std::move(chooseFolder)),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("rulesExportSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  addSheetHeader(this, RulesExportModel::headerSymbol, RulesExportModel::title,
                 QStringLiteral("rulesExportTitle"), QStringLiteral("rulesExportSubtitle"))
      ->setText(qText(RulesExportModel::subtitle));
  column->addWidget(hairline(this));

  pages_ = new QStackedWidget(this);
  // The stretch gives the pages all height that the header and footer leave over.
  column->addWidget(pages_, 1);

  // Picking: the count and the quick choices over the rules.
  picker_ = new QWidget(pages_);
  auto* pickerColumn = new QVBoxLayout(picker_);
  pickerColumn->setContentsMargins(12, 10, 12, 10);
  pickerColumn->setSpacing(8);
  auto* controls = new QHBoxLayout();
  controls->setSpacing(6);
  // Empty for now; refresh() writes the count, which changes with the ticks.
  count_ = sheetLabel({}, TextStyle::caption, Theme::color(ColorRole::secondaryText), picker_);
  count_->setObjectName(QStringLiteral("rulesExportCount"));
  controls->addWidget(count_);
  controls->addStretch(1);
  auto* all =
      rulesExportChoice(RulesExportModel::allTitle, QStringLiteral("selectAllRules"), picker_);
  // The three quick choices change the model alone. The check boxes follow when refresh() finds
  // that the rows differ from those shown.
  connect(all, &QPushButton::clicked, this, [this] { model_.selectAll(); });
  controls->addWidget(all);
  auto* active = rulesExportChoice(RulesExportModel::activeTitle,
                                   QStringLiteral("selectActiveRules"), picker_);
  connect(active, &QPushButton::clicked, this, [this] { model_.selectActive(); });
  controls->addWidget(active);
  auto* none =
      rulesExportChoice(RulesExportModel::noneTitle, QStringLiteral("selectNoRules"), picker_);
  connect(none, &QPushButton::clicked, this, [this] { model_.selectNone(); });
  controls->addWidget(none);
  pickerColumn->addLayout(controls);
  auto* panel =
      new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 8, picker_);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  // Created without content; rebuildRows() supplies the list, for the first time in the refresh()
  // that ends this constructor.
  scroll_ = sheetScrollArea(QStringLiteral("rulesExportList"), panel);
  panelLayout->addWidget(scroll_);
  pickerColumn->addWidget(panel, 1);
  pages_->addWidget(picker_);

  // Done: the outcome, centred.
  resultPage_ = new QWidget(pages_);
  auto* resultColumn = new QVBoxLayout(resultPage_);
  resultColumn->setContentsMargins(24, 24, 24, 24);
  resultColumn->setSpacing(10);
  // This stretch and its equal after the last label share the spare height, which centres the
  // outcome vertically.
  resultColumn->addStretch(1);
  resultSymbol_ = new QLabel(resultPage_);
  resultSymbol_->setObjectName(QStringLiteral("rulesExportResultSymbol"));
  resultSymbol_->setAlignment(Qt::AlignCenter);
  resultColumn->addWidget(resultSymbol_);
  resultHeadline_ =
      sheetLabel({}, TextStyle::headline, Theme::color(ColorRole::primaryText), resultPage_);
  resultHeadline_->setObjectName(QStringLiteral("rulesExportHeadline"));
  resultHeadline_->setAlignment(Qt::AlignCenter);
  resultColumn->addWidget(resultHeadline_);
  failed_ =
      sheetLabel({}, TextStyle::caption, Theme::color(ColorRole::secondaryText), resultPage_, true);
  failed_->setObjectName(QStringLiteral("rulesExportFailed"));
  failed_->setAlignment(Qt::AlignCenter);
  // Lets the user select and copy the line about what was not exported.
  failed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultColumn->addWidget(failed_);
  resultColumn->addStretch(1);
  pages_->addWidget(resultPage_);

  column->addWidget(hairline(this));
  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 12, 12, 12);
  footerRow->setSpacing(8);
  footerRow->addStretch(1);
  cancel_ = rulesSheetButton(RulesExportModel::cancelTitle, QStringLiteral("rulesExportCancel"),
                             false, footer);
  cancel_->setAutoDefault(false);
  OverlayHost::markCancel(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footerRow->addWidget(cancel_);
  // Has no title yet because the title depends on the model; refresh() sets it along with the
  // enabled state.
  export_ = rulesSheetButton({}, QStringLiteral("rulesExportRun"), true, footer);
  export_->setDefault(true);
  // Nothing is read back here: the sheet changes pages once refresh() finds a result in the model.
  connect(export_, &QPushButton::clicked, this, [this] { model_.runExport(); });
  footerRow->addWidget(export_);
  done_ = rulesSheetButton(RulesExportModel::doneTitle, QStringLiteral("rulesExportDone"), true,
                           footer);
  connect(done_, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footerRow->addWidget(done_);
  column->addWidget(footer);

  // Registered after all widgets are built, since refresh() uses the page, label and button
  // pointers without checking them for null.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures `this`, so it is removed before the sheet's members go.
RulesExportSheet::~RulesExportSheet() { model_.removeObserver(token_); }

// Can be called at any time: it derives everything from the model and does not depend on which
// page was showing before.
void RulesExportSheet::refresh() {
  const auto& result = model_.result();
  if (result) {
    pages_->setCurrentWidget(resultPage_);
    resultSymbol_->setPixmap(
        Symbols::icon(model_.resultSymbol(), rulesColor(model_.resultTint())).pixmap(36, 36));
    resultHeadline_->setText(qText(model_.resultHeadline()));
    const auto failed = model_.failedLine();
    failed_->setText(qText(failed.value_or("")));
    // With no failure there is no line, and the label is hidden so that it takes no space below
    // the headline.
    failed_->setVisible(failed.has_value());
  } else {
    pages_->setCurrentWidget(picker_);
    count_->setText(qText(model_.countLine()));
    auto rows = model_.rows();
    // `rowsShown_` is there for the first call with no rules: the new rows and `shownRows_` are
    // then both empty and compare equal, and the scroll area would never receive its list.
    if (!rowsShown_ || rows != shownRows_) {
      rebuildRows(rows);
      // Moved only after rebuildRows() has read the rows; the kept copy is what the next refresh()
      // compares against.
      shownRows_ = std::move(rows);
      rowsShown_ = true;
    }
  }
  export_->setText(qText(model_.exportButtonTitle()));
  export_->setEnabled(model_.isExportEnabled());
  // Cancel and Export belong to picking, Done to the outcome, so the two sets are never visible
  // together.
  cancel_->setVisible(!result);
  export_->setVisible(!result);
  done_->setVisible(result.has_value());
  // The default role moves with the visible button, so a hidden Export does not remain the
  // default.
  done_->setDefault(result.has_value());
  export_->setDefault(!result);
  // Hiding Export may have taken the focus away, so Done receives it, after it has been made
  // visible. While picking, the focus stays where the user put it.
  if (result && !done_->hasFocus()) done_->setFocus(Qt::OtherFocusReason);
}

// Builds a complete new list without a parent and hands it to the scroll area in one step at the
// end, so the old rows stay in place until the new ones are ready.
void RulesExportSheet::rebuildRows(const std::vector<RulesExportModel::Row>& rows) {
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("rulesExportRows"));
  list->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    auto* line = new QWidget(list);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    auto* tick = new QCheckBox(line);
    // Gives each check box a name that can be looked up by rule: "a.md" becomes "ruleTick.a.md".
    tick->setObjectName(QStringLiteral("ruleTick.") + qText(row.filename));
    tick->setAccessibleName(qText(row.filename));
    tick->setChecked(row.isTicked);
    // The lambda holds its own copy of the file name, because `rows` belongs to the caller and the
    // click comes long after this loop. Naming the rule rather than its index keeps the tick on
    // the right rule whatever its position. `clicked` does not fire for the setChecked() above.
    connect(tick, &QCheckBox::clicked, this,
            [this, name = row.filename](bool on) { model_.setTicked(name, on); });
    layout->addWidget(tick, 0, Qt::AlignVCenter);
    layout->addWidget(
        sheetSymbol(RulesExportModel::rowSymbol, Theme::color(ColorRole::secondaryText), 14, line),
        0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    auto* name = new ElidedLabel(qText(row.filename), Qt::ElideMiddle, line);
    name->setObjectName(QStringLiteral("ruleExportName"));
    QFont nameFont = Theme::font(TextStyle::callout);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    // Ignoring the width hint lets a long name be shortened in the middle instead of stretching
    // the list sideways.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    names->addWidget(name);
    names->addWidget(sheetLabel(qText(row.editor), TextStyle::caption,
                                Theme::color(ColorRole::tertiaryText), line));
    layout->addLayout(names, 1);
    if (row.isActive) {
      auto* pill = new TagChip(qText(RulesExportModel::activePill), Theme::color(ColorRole::green),
                               std::nullopt, TagChip::Size::mini, line);
      pill->setObjectName(QStringLiteral("ruleActivePill"));
      layout->addWidget(pill, 0, Qt::AlignVCenter);
    }
    column->addWidget(line);
    // Lines go between rows and not after the last one: three rows get two.
    if (index + 1 < rows.size()) column->addWidget(hairline(list));
  }
  // Takes up the height left below a short list; without it the rows would be spread over the
  // whole panel.
  column->addStretch(1);
  replaceScrolledRows(scroll_, list);
}

}  // namespace varno
