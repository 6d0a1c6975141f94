#include "Views/Rules/RulesSyncSheet.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Rules/RulesTintColor.hpp"

namespace varno {
namespace {

using SyncRow = RulesSyncModel::Row;

// A row whose symbol sits by the first line of the text that follows it.
QHBoxLayout* rulesSyncLine(QWidget* holder, int spacing, int leading = 0) {
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(leading, 0, 0, 0);
  row->setSpacing(spacing);
  row->setAlignment(Qt::AlignTop);
  return row;
}

QWidget* rulesSyncBadge(const RulesSyncModel::Badge& badge, QWidget* parent) {
  const QColor color = rulesColor(badge.tint);
  auto* capsule = new RulesFill(Theme::withAlpha(color, 0.12), -1, parent);
  auto* row = new QHBoxLayout(capsule);
  row->setContentsMargins(8, 3, 8, 3);
  row->setSpacing(4);
  row->addWidget(new Dot(6, color, capsule), 0, Qt::AlignVCenter);
  auto* label = rulesSheetLabel(qText(badge.label), TextStyle::caption,
                                Theme::color(ColorRole::secondaryText), capsule, false,
                                QFont::Medium);
  label->setObjectName(QStringLiteral("statusLabel"));
  row->addWidget(label);
  capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return capsule;
}

}  // namespace

RulesSyncSheet::RulesSyncSheet(RulesInjector& injector, SystemRuleManager& rules,
                               std::function<void()> dismiss, QWidget* parent)
    : RulesSheetFrame(parent), model_(injector, rules), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("rulesSyncSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  caption_ = addRulesSheetHeader(this, RulesSyncModel::headerSymbol, RulesSyncModel::title,
                                 QStringLiteral("rulesSyncTitle"),
                                 QStringLiteral("rulesSyncCaption"));
  column->addWidget(hairline(this));

  auto* banner = new RulesFill(Theme::withAlpha(Theme::color(ColorRole::green), 0.08), 0, this);
  auto* bannerRow = rulesSyncLine(banner, 8);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  bannerRow->addWidget(
      rulesSheetSymbol(RulesSyncModel::bannerSymbol, Theme::color(ColorRole::green), 12, banner));
  auto* bannerText = rulesSheetLabel(qText(RulesSyncModel::bannerText), TextStyle::caption,
                                     Theme::color(ColorRole::secondaryText), banner, true);
  bannerText->setObjectName(QStringLiteral("rulesSyncSafety"));
  bannerRow->addWidget(bannerText, 1);
  column->addWidget(banner);
  column->addWidget(hairline(this));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("rulesSyncTargets"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);
  column->addWidget(hairline(this));

  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 12, 12, 12);
  footerRow->addStretch(1);
  auto* done = rulesSheetButton(RulesSyncModel::doneTitle, QStringLiteral("rulesSyncDone"), true,
                                footer);
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footerRow->addWidget(done);
  column->addWidget(footer);

  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

RulesSyncSheet::~RulesSyncSheet() { model_.removeObserver(token_); }

void RulesSyncSheet::refresh() {
  caption_->setText(qText(model_.headerCaption()));
  rebuildRows(model_.rows());
}

void RulesSyncSheet::rebuildRows(const std::vector<SyncRow>& rows) {
  // The rows are made anew from the files' state; the place in the list and the focused control
  // carry over by name.
  const int scrolled = scroll_->verticalScrollBar()->value();
  QString focused;
  if (QWidget* focus = QApplication::focusWidget(); focus && list_ && list_->isAncestorOf(focus)) {
    focused = focus->objectName();
  }
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("rulesSyncRows"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    column->addWidget(makeRow(rows[index], list));
    if (index + 1 < rows.size()) {
      auto* divider = new QWidget(list);
      auto* inset = new QHBoxLayout(divider);
      inset->setContentsMargins(44, 0, 0, 0);
      inset->addWidget(hairline(divider));
      column->addWidget(divider);
    }
  }
  column->addStretch(1);
  // The old rows may hold the button whose click led here: they go once the click is over.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->setParent(this);
    old->deleteLater();
  }
  scroll_->setWidget(list);
  list_ = list;
  list->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
  if (!focused.isEmpty()) {
    if (auto* again = list->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* RulesSyncSheet::makeRow(const SyncRow& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("rulesSyncRow.") + qText(row.id));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  auto* titleLine = new QHBoxLayout();
  titleLine->setSpacing(12);
  titleLine->addWidget(
      rulesSheetSymbol(row.symbol, Theme::color(ColorRole::accent), 16, widget, 24), 0,
      Qt::AlignVCenter);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  names->addWidget(rulesSheetLabel(qText(row.displayName), TextStyle::callout,
                                   Theme::color(ColorRole::primaryText), widget, false,
                                   QFont::Medium));
  auto* path = new ElidedLabel(qText(row.path), Qt::ElideMiddle, widget);
  path->setObjectName(QStringLiteral("targetPath.") + qText(row.id));
  path->setFont(Theme::font(TextStyle::caption2));
  setTextColor(path, Theme::color(ColorRole::tertiaryText));
  path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  names->addWidget(path);
  titleLine->addLayout(names, 1);
  auto* status = rulesSyncBadge(row.badge, widget);
  status->setObjectName(QStringLiteral("statusBadge.") + qText(row.id));
  titleLine->addWidget(status, 0, Qt::AlignVCenter);
  column->addLayout(titleLine);

  if (row.showsControls) {
    column->addWidget(makeControls(row, widget));
    if (row.preview) column->addWidget(makePreview(row, widget));
  }

  if (row.result) {
    auto* result = new QWidget(widget);
    result->setObjectName(QStringLiteral("targetResult.") + qText(row.id));
    auto* line = rulesSyncLine(result, 5, 36);
    line->addWidget(rulesSheetSymbol(RulesSyncModel::resultSymbol(*row.result),
                                     rulesColor(RulesSyncModel::resultSymbolTint(*row.result)), 10,
                                     result));
    auto* message =
        rulesSheetLabel(qText(row.result->message), TextStyle::caption,
                        rulesColor(RulesSyncModel::resultMessageTint(*row.result)), result, true);
    message->setObjectName(QStringLiteral("resultMessage.") + qText(row.id));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(message, 1);
    column->addWidget(result);
  }
  return widget;
}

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
  connect(toggle, &QToolButton::clicked, this, [this, target = row.id] { model_.toggle(target); });
  line->addWidget(toggle);
  line->addStretch(1);
  for (const auto& button : row.buttons) {
    const bool injects = button.action == RulesSyncModel::ButtonAction::inject;
    auto* push = rulesSheetButton(
        button.title,
        (injects ? QStringLiteral("injectButton.") : QStringLiteral("removeButton.")) + id,
        button.isProminent, controls);
    push->setFont(Theme::font(TextStyle::caption));
    push->setEnabled(button.isEnabled);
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

QWidget* RulesSyncSheet::makePreview(const SyncRow& row, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("preview.") + qText(row.id));
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(36, 0, 0, 0);
  outer->setSpacing(6);
  auto* summary = new QWidget(holder);
  auto* summaryLine = rulesSyncLine(summary, 5);
  summaryLine->addWidget(rulesSheetSymbol(RulesSyncModel::previewInfoSymbol,
                                          Theme::color(ColorRole::secondaryText), 10, summary));
  auto* summaryText = rulesSheetLabel(qText(row.preview->summary), TextStyle::caption,
                                      Theme::color(ColorRole::secondaryText), summary, true);
  summaryText->setObjectName(QStringLiteral("previewSummary.") + qText(row.id));
  summaryLine->addWidget(summaryText, 1);
  outer->addWidget(summary);
  outer->addWidget(rulesSheetLabel(qText(RulesSyncModel::previewLabel), TextStyle::caption2,
                                   Theme::color(ColorRole::tertiaryText), holder, false,
                                   QFont::DemiBold));
  auto* box =
      new RulesFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 6, holder);
  box->setFixedHeight(160);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  QFont mono = Theme::font(TextStyle::monospaced);
  mono.setPixelSize(Theme::font(TextStyle::caption2).pixelSize());
  auto* block = rulesSheetLabel(qText(row.preview->newBlock), TextStyle::monospaced,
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
