/*
 * Draws the rows of the sync model and turns clicks back into model calls. A click only calls
 * toggle, inject or remove with the row's id; it touches no widget itself. The model's observer
 * then runs refresh, which reads the caption and the rows again and builds every row from scratch.
 * State that must outlast a refresh therefore belongs in the model, not in a row's widgets.
 */
#include "Views/Rules/RulesSyncSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Rules/RulesTintColor.hpp"

namespace varno {
namespace {

using SyncRow = RulesSyncModel::Row;

}  // namespace

RulesSyncSheet::RulesSyncSheet(RulesInjector& injector, SystemRuleManager& rules,
                               std::function<void()> dismiss, QWidget* parent)
    : RulesSheetFrame(parent), model_(injector, rules), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("rulesSyncSheet"));
  // The shared layout builds the whole sheet; only the caption and the list are kept, as they are
  // the two parts that refresh fills again.
  const SyncSheetParts parts = layOutSyncSheet(
      this,
      {RulesSyncModel::headerSymbol, RulesSyncModel::title, RulesSyncModel::bannerSymbol,
       RulesSyncModel::bannerText, RulesSyncModel::doneTitle},
      QStringLiteral("rulesSync"), [this] {
        // An empty std::function throws when called, so a sheet made without a dismiss callback
        // ignores the button.
        if (dismiss_) dismiss_();
      });
  caption_ = parts.caption;
  scroll_ = parts.list;

  // Registered after caption_ and scroll_ are set, because refresh dereferences both. The direct
  // call below gives the sheet its first content.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this, so it is taken out while model_, a member, still exists.
RulesSyncSheet::~RulesSyncSheet() { model_.removeObserver(token_); }

void RulesSyncSheet::refresh() {
  caption_->setText(qText(model_.headerCaption()));
  rebuildRows(model_.rows());
}

// The builder captures rows by reference, so it may be used only until showSyncRows returns.
void RulesSyncSheet::rebuildRows(const std::vector<SyncRow>& rows) {
  // The rows are made anew from the files' state.
  showSyncRows(scroll_, QStringLiteral("rulesSyncRows"), rows.size(),
               [&](std::size_t index, QWidget* list) { return makeRow(rows[index], list); });
}

// Stacks one client's parts from top to bottom: title line with badge, controls, open preview,
// last result. The object names end in the row's id, so the id "Codex" gives "rulesSyncRow.Codex",
// which lets a single row's widgets be found.
QWidget* RulesSyncSheet::makeRow(const SyncRow& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("rulesSyncRow.") + qText(row.id));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  const QString id = qText(row.id);
  auto* titleLine =
      syncTargetTitleLine(row.symbol, qText(row.displayName), qText(row.path), id, widget);
  auto* status = statusCapsule(qText(row.badge.label), rulesColor(row.badge.tint), widget);
  status->setObjectName(QStringLiteral("statusBadge.") + id);
  titleLine->addWidget(status, 0, Qt::AlignVCenter);
  column->addLayout(titleLine);

  // The preview depends on the controls: a row without them shows no preview, even if the model
  // supplies one. The result below stands outside this test and can appear on its own.
  if (row.showsControls) {
    column->addWidget(makeControls(row, widget));
    if (row.preview) column->addWidget(makePreview(row, widget));
  }

  if (row.result) {
    column->addWidget(syncResultLine(
        id, RulesSyncModel::resultSymbol(*row.result),
        rulesColor(RulesSyncModel::resultSymbolTint(*row.result)), qText(row.result->message),
        rulesColor(RulesSyncModel::resultMessageTint(*row.result)), widget));
  }
  return widget;
}

// Puts the preview switch on the left and, after a stretch, the action buttons on the right in the
// order the model lists them.
QWidget* RulesSyncSheet::makeControls(const SyncRow& row, QWidget* parent) {
  auto* controls = new QWidget(parent);
  auto* line = new QHBoxLayout(controls);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  const QString id = qText(row.id);
  auto* toggle = new QToolButton(controls);
  toggle->setObjectName(QStringLiteral("previewToggle.") + id);
  toggle->setText(qText(row.previewToggleTitle));
  toggle->setIcon(Symbols::icon(row.previewToggleSymbol, ColorRole::accent));
  toggle->setIconSize(QSize(10, 10));
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setAutoRaise(true);
  toggle->setFont(Theme::font(TextStyle::caption));
  toggle->setCursor(Qt::PointingHandCursor);
  // The handler holds the target's id, not the row, since row is a reference that is good only
  // while the widgets are being built.
  connect(toggle, &QToolButton::clicked, this, [this, target = row.id] { model_.toggle(target); });
  line->addWidget(toggle);
  line->addStretch(1);
  for (const auto& button : row.buttons) {
    // There are two outcomes here: inject, or else remove. A new ButtonAction value would get the
    // remove name and the remove call unless this test and the handler below are extended.
    const bool injects = button.action == RulesSyncModel::ButtonAction::inject;
    auto* push = rulesSheetButton(
        button.title,
        (injects ? QStringLiteral("injectButton.") : QStringLiteral("removeButton.")) + id,
        button.isProminent, controls);
    push->setFont(Theme::font(TextStyle::caption));
    push->setEnabled(button.isEnabled);
    // Turns off Qt's auto-default behaviour, in which a focused push button inside a dialog
    // becomes the one that Return presses.
    push->setAutoDefault(false);
    connect(push, &QPushButton::clicked, this, [this, target = row.id, injects] {
      if (injects) {
        model_.inject(target);
      } else {
        model_.remove(target);
      }
    });
    line->addWidget(push);
  }
  return controls;
}

// Dereferences row.preview without a test of its own, so the caller must check it first, as
// makeRow does.
QWidget* RulesSyncSheet::makePreview(const SyncRow& row, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("preview.") + qText(row.id));
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(36, 0, 0, 0);
  outer->setSpacing(6);
  auto* summary = new QWidget(holder);
  auto* summaryLine = sheetSymbolRow(summary, 5);
  summaryLine->addWidget(sheetSymbol(RulesSyncModel::previewInfoSymbol,
                                     Theme::color(ColorRole::secondaryText), 10, summary));
  auto* summaryText = sheetLabel(qText(row.preview->summary), TextStyle::caption,
                                 Theme::color(ColorRole::secondaryText), summary, true);
  summaryText->setObjectName(QStringLiteral("previewSummary.") + qText(row.id));
  summaryLine->addWidget(summaryText, 1);
  outer->addWidget(summary);
  outer->addWidget(sheetLabel(qText(RulesSyncModel::previewLabel), TextStyle::caption2,
                              Theme::color(ColorRole::tertiaryText), holder, false,
                              QFont::DemiBold));
  auto* box =
      new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 6, holder);
  // The height is fixed, so a long block scrolls inside the box and does not stretch the row.
  box->setFixedHeight(160);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // Combines the monospaced family with the pixel size of caption2, to match the small text around
  // it.
  QFont mono = Theme::font(TextStyle::monospaced);
  mono.setPixelSize(Theme::font(TextStyle::caption2).pixelSize());
  // Made without a parent, because setWidget below hands the label over to the scroll area.
  auto* block = sheetLabel(qText(row.preview->newBlock), TextStyle::monospaced,
                           Theme::color(ColorRole::primaryText), nullptr, true);
  block->setObjectName(QStringLiteral("previewBlock.") + qText(row.id));
  block->setFont(mono);
  block->setContentsMargins(8, 8, 8, 8);
  block->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  block->setTextInteractionFlags(Qt::TextSelectableByMouse);
  block->setAutoFillBackground(false);
  scroll->setWidget(block);
  boxLayout->addWidget(scroll);
  outer->addWidget(box);
  return holder;
}

}  // namespace varno
