/*
 * Draws the sync sheet from the rows its model reports and sends each click back as a call on that
 * model. A change in the model reaches refresh() through the observer; it remakes the rows if they
 * differ from those shown, then opens or closes the overwrite confirmation to match the model's
 * pending target. The confirmation sits in an overlay host inside the sheet, and its closing runs
 * both ways: a target cleared by the model dismisses it, and a host that hides with the target
 * still pending cancels it.
 */
#include "Views/Skills/SkillsSyncSheet.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SheetParts.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Skills/SkillsTintColor.hpp"

namespace varno {
namespace {

using Row = SkillsSyncModel::Row;

// A button's or switch's title shown as written: "&" is no shortcut mark here.
QString skillsSyncButtonText(const std::string& text) {
  // Qt draws "&&" as a single "&", so "Docs & Tools" is passed on as "Docs && Tools" and reads as
  // it was written.
  return qText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

SkillsSyncSheet::SkillsSyncSheet(SkillsInjector& injector, AgentSkillManager& skills,
                                 std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(injector, skills), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("skillsSyncSheet"));
  const SyncSheetParts parts = layOutSyncSheet(
      this,
      {SkillsSyncModel::headerSymbol, SkillsSyncModel::title, SkillsSyncModel::bannerSymbol,
       SkillsSyncModel::bannerText, SkillsSyncModel::doneTitle},
      QStringLiteral("skillsSync"), [this] {
        if (dismiss_) dismiss_();
      });
  // Kept because refresh() rewrites the caption and fills the list; the rest of the frame is laid
  // out once.
  caption_ = parts.caption;
  scroll_ = parts.list;

  confirmations_ = new OverlayHost(this);
  confirmations_->setObjectName(QStringLiteral("skillsSyncConfirmationHost"));
  // Lets eventFilter() see the host hide, however that came about.
  confirmations_->installEventFilter(this);

  // After the caption, the list and the confirmation host exist, since refresh() uses all three.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

SkillsSyncSheet::~SkillsSyncSheet() {
  // The observer captures this sheet, so it must not be called once the members start to go.
  model_.removeObserver(token_);
  // The confirmation's host goes with the sheet's children, after the model it would tell.
  confirmations_->removeEventFilter(this);
}

bool SkillsSyncSheet::eventFilter(QObject* watched, QEvent* event) {
  // However the confirmation closes (a button, a key), it is no longer pending once its host
  // hides; after a sync it is no longer pending already.
  if (watched == confirmations_ && event->type() == QEvent::Hide && model_.confirmingTarget()) {
    // When the model dropped the target first, as after a confirmed sync, the test above fails and
    // nothing is cancelled twice. Qt also sends Hide to a visible child when its parent is hidden,
    // so hiding the sheet counts as closing the confirmation.
    model_.cancelConfirmation();
  }
  // The event is passed on in every case; the filter only listens.
  return QFrame::eventFilter(watched, event);
}

void SkillsSyncSheet::paintEvent(QPaintEvent*) { paintSheetFrame(this); }

void SkillsSyncSheet::refresh() {
  caption_->setText(qText(model_.headerCaption()));
  auto rows = model_.rows();
  // Equal rows keep their widgets, and with them the focus and the scroll positions. The flag
  // makes the first pass build even when there are no rows, because an empty list equals the
  // initial shownRows_.
  if (!rowsShown_ || rows != shownRows_) {
    // Must come before the move below, which leaves the local rows emptied.
    rebuildRows(rows);
    shownRows_ = std::move(rows);
    rowsShown_ = true;
  }
  // Compares what is pending with what is presented and acts only on a mismatch, so repeated
  // refreshes neither stack a second alert nor dismiss one already gone.
  if (model_.confirmingTarget() && !confirmations_->isPresenting()) {
    showConfirmation();
  } else if (!model_.confirmingTarget() && confirmations_->isPresenting()) {
    confirmations_->dismiss();
  }
}

void SkillsSyncSheet::rebuildRows(const std::vector<Row>& rows) {
  // The rows are made anew from the disk's state.
  showSyncRows(scroll_, QStringLiteral("skillsSyncRows"), rows.size(),
               [&](std::size_t index, QWidget* list) { return makeRow(rows[index], list); });
}

// Stacks the parts a row's state calls for: the title line in each case, then nothing more while
// checking, only a note when the client is missing, and otherwise the controls with their preview.
// Progress and result are added after that choice, so they can appear in any state. The object
// names end in the row's id, which keeps the rows apart.
QWidget* SkillsSyncSheet::makeRow(const Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("skillsSyncRow.") + qText(row.id));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  // The title line: symbol, name over path, the badges.
  auto* titleLine = syncTargetTitleLine(row.symbol, qText(row.displayName), qText(row.path),
                                        qText(row.id), widget);
  if (row.conflictBadge) {
    auto* conflicts =
        new TagChip(qText(*row.conflictBadge), Theme::color(ColorRole::orange),
                    std::string(SkillsSyncModel::conflictSymbol), TagChip::Size::small, widget);
    conflicts->setObjectName(QStringLiteral("conflictBadge.") + qText(row.id));
    titleLine->addWidget(conflicts, 0, Qt::AlignVCenter);
  }
  auto* status = statusCapsule(qText(row.badge.label), skillsColor(row.badge.tint), widget);
  status->setObjectName(QStringLiteral("statusBadge.") + qText(row.id));
  titleLine->addWidget(status, 0, Qt::AlignVCenter);
  column->addLayout(titleLine);

  if (row.isChecking) {
    // Only the title line until the look at the clients is back.
  } else if (row.status == SkillSyncStatus::clientMissing) {
    // The label is made even without a note, and is then empty. Its left inset of 36 is the one
    // the progress line and the preview use, so they line up.
    auto* note = sheetLabel(qText(row.note.value_or("")), TextStyle::caption,
                            skillsColor(row.noteTint), widget, true);
    note->setObjectName(QStringLiteral("targetNote.") + qText(row.id));
    note->setContentsMargins(36, 0, 0, 0);
    column->addWidget(note);
  } else {
    column->addWidget(makeControls(row, widget));
    // With a toggle in the controls line the note goes below it; without one, makeControls() puts
    // the note in the line itself. The two conditions exclude each other, so a row shows its note
    // once.
    if (row.showsPreviewToggle && row.note) {
      // A folder other clients read too: which of them keeps its own skills.
      auto* note =
          sheetLabel(qText(*row.note), TextStyle::caption, skillsColor(row.noteTint), widget, true);
      note->setObjectName(QStringLiteral("targetNote.") + qText(row.id));
      note->setContentsMargins(36, 0, 0, 0);
      column->addWidget(note);
    }
    if (row.preview) column->addWidget(makePreview(row, widget));
  }

  if (row.progress) {
    auto* progress = sheetLabel(qText(*row.progress), TextStyle::caption,
                                Theme::color(ColorRole::secondaryText), widget, true);
    progress->setObjectName(QStringLiteral("targetProgress.") + qText(row.id));
    progress->setContentsMargins(36, 0, 0, 0);
    column->addWidget(progress);
  }
  if (row.result) {
    column->addWidget(syncResultLine(
        qText(row.id), SkillsSyncModel::resultSymbol(*row.result),
        skillsColor(SkillsSyncModel::resultSymbolTint(*row.result)), qText(row.result->message),
        skillsColor(SkillsSyncModel::resultMessageTint(*row.result)), widget));
  }
  return widget;
}

// Lays out one line: the preview toggle or else the note on the left, the linked label and the
// buttons on the right.
QWidget* SkillsSyncSheet::makeControls(const Row& row, QWidget* parent) {
  auto* controls = new QWidget(parent);
  auto* line = new QHBoxLayout(controls);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  const QString id = qText(row.id);
  if (row.showsPreviewToggle) {
    auto* toggle = new QToolButton(controls);
    toggle->setObjectName(QStringLiteral("previewToggle.") + id);
    toggle->setText(skillsSyncButtonText(row.previewToggleTitle));
    toggle->setIcon(Symbols::icon(row.previewToggleSymbol, ColorRole::accent));
    toggle->setIconSize(QSize(10, 10));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setFont(Theme::font(TextStyle::caption));
    toggle->setCursor(Qt::PointingHandCursor);
    // The id is copied because the row is only borrowed for this call, while the click comes
    // later.
    connect(toggle, &QToolButton::clicked, this,
            [this, target = row.id] { model_.toggle(target); });
    line->addWidget(toggle);
  } else if (row.note) {
    auto* note =
        sheetLabel(qText(*row.note), TextStyle::caption, skillsColor(row.noteTint), controls, true);
    note->setObjectName(QStringLiteral("targetNote.") + id);
    line->addWidget(note, 1);
  }
  // A note in the line already has stretch 1 and takes the free width, so this spacer gets 0 and
  // does not halve it. With a toggle, or with neither, the spacer gets 1 and pushes what follows
  // to the right.
  line->addStretch(row.note && !row.showsPreviewToggle ? 0 : 1);
  if (row.linkedLabel) {
    auto* linked = sheetLabel(qText(*row.linkedLabel), TextStyle::caption,
                              Theme::color(ColorRole::green), controls, false, QFont::Medium);
    linked->setObjectName(QStringLiteral("pluginLinked.") + id);
    line->addWidget(linked);
  }
  for (const auto& button : row.buttons) {
    auto* push = new QPushButton(skillsSyncButtonText(button.title), controls);
    // Whatever is not a sync is named and handled as a removal, so a further action would need its
    // own case both here and in the click handler.
    const bool sync = button.action == SkillsSyncModel::ButtonAction::sync;
    push->setObjectName((sync ? QStringLiteral("syncButton.") : QStringLiteral("removeButton.")) +
                        id);
    push->setFont(Theme::font(TextStyle::caption));
    push->setEnabled(button.isEnabled);
    // An auto-default button in a dialog can be pressed by Enter from elsewhere; this one has to
    // be pressed itself.
    push->setAutoDefault(false);
    applyButtonLook(push, button.isProminent ? ButtonLook::prominent : ButtonLook::bordered);
    connect(push, &QPushButton::clicked, this, [this, target = row.id, sync] {
      if (sync) {
        // Asks rather than syncs outright: the model may set a pending target instead, which
        // refresh() turns into the confirmation. A removal has no such step in this sheet.
        model_.requestSync(target);
      } else {
        model_.remove(target);
      }
    });
    line->addWidget(push);
  }
  return controls;
}

// Needs row.preview to be set, as it is read without a test; makeRow() checks it first.
QWidget* SkillsSyncSheet::makePreview(const Row& row, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(36, 2, 0, 0);
  auto* box =
      new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 6, holder);
  box->setObjectName(QStringLiteral("preview.") + qText(row.id));
  outer->addWidget(box);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  // An empty plan ends here with one line of text, so it does not get the minimum height of the
  // scrolling list.
  if (row.preview->emptyText) {
    auto* empty = sheetLabel(qText(*row.preview->emptyText), TextStyle::caption,
                             Theme::color(ColorRole::secondaryText), box, true);
    empty->setContentsMargins(8, 8, 8, 8);
    boxLayout->addWidget(empty);
    return holder;
  }
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Neither the viewport nor the list paints a background, so the rounded box behind them shows
  // through.
  scroll->viewport()->setAutoFillBackground(false);
  // Made without a parent, because setWidget() below takes it over and then owns it.
  auto* entries = new QWidget();
  entries->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(entries);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  for (const auto& entry : row.preview->entries) {
    // Conflicts need a decision from the user and get a card with a switch; other entries are a
    // plain symbol and text.
    if (entry.kind == SkillActionKind::conflict) {
      column->addWidget(makeConflictEntry(row.id, entry, entries));
      continue;
    }
    auto* line = new QWidget(entries);
    auto* layout = sheetSymbolRow(line, 6);
    layout->addWidget(sheetSymbol(entry.symbol, skillsColor(entry.tint), 10, line, 14));
    layout->addWidget(sheetLabel(qText(entry.text), TextStyle::caption,
                                 Theme::color(ColorRole::secondaryText), line, true),
                      1);
    column->addWidget(line);
  }
  // The list is stretched to the viewport, so a short one would spread its entries over the height
  // without this.
  column->addStretch(1);
  scroll->setWidget(entries);
  // At least 140 and at most 260 high; longer plans scroll inside.
  const int wanted = entries->sizeHint().height();
  // A list wanting 90 gets 140, one wanting 200 keeps 200, and one wanting 400 gets 260 and
  // scrolls. The hint is read after all entries are in, or it would be too small.
  scroll->setFixedHeight(std::clamp(wanted, 140, 260));
  boxLayout->addWidget(scroll);
  return holder;
}

QWidget* SkillsSyncSheet::makeConflictEntry(const std::string& id,
                                            const SkillsSyncModel::PreviewEntry& entry,
                                            QWidget* parent) {
  const QColor orange = Theme::color(ColorRole::orange);
  // A chosen conflict has twice the tint of one left alone. The choice comes from the entry, so
  // the card changes when the rows are rebuilt.
  auto* card = new RoundedFill(Theme::withAlpha(orange, entry.isChosen ? 0.12 : 0.06), 5, parent);
  // Client id and skill name together, since the same skill can conflict in more than one client:
  // id "a" and skill "notes" give "conflictRow.a.notes".
  card->setObjectName(QStringLiteral("conflictRow.") + qText(id) + "." + qText(entry.skillName));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);
  auto* top = new QWidget(card);
  auto* line = sheetSymbolRow(top, 6);
  line->addWidget(sheetSymbol(entry.symbol, orange, 10, top, 14));
  line->addWidget(sheetLabel(qText(entry.text), TextStyle::caption,
                             Theme::color(ColorRole::primaryText), top, true),
                  1);
  column->addWidget(top);
  auto* choice = new QCheckBox(skillsSyncButtonText(entry.switchLabel), card);
  choice->setObjectName(QStringLiteral("overwriteSwitch.") + qText(id) + "." +
                        qText(entry.skillName));
  choice->setFont(Theme::font(TextStyle::caption2));
  // Set before the signal is connected: a toggled signal from here would write to the model in the
  // middle of building the rows.
  choice->setChecked(entry.isChosen);
  // A copy of the palette with one colour changed, which takes effect only once it is set back.
  QPalette palette = choice->palette();
  palette.setColor(QPalette::WindowText, skillsColor(entry.switchTint));
  choice->setPalette(palette);
  auto* indent = new QHBoxLayout();
  indent->setContentsMargins(20, 0, 0, 0);
  indent->addWidget(choice);
  indent->addStretch(1);
  column->addLayout(indent);
  connect(choice, &QCheckBox::toggled, this,
          [this, id, name = entry.skillName](bool on) { model_.setOverwrite(id, name, on); });
  return card;
}

// Needs a pending target, which is read without a test; refresh() calls this only when there is
// one. The id is copied out so that the alert does not depend on the target staying set.
void SkillsSyncSheet::showConfirmation() {
  const auto id = *model_.confirmingTarget();
  // Becomes null when the sheet is deleted, so a confirm action run after that does nothing.
  QPointer<SkillsSyncSheet> self(this);
  confirmations_->present([this, self, id](OverlayHost::Dismiss dismiss) {
    // Cancel only dismisses the host; its hiding reaches eventFilter(), which then clears the
    // pending target in the model.
    auto* alert = new AlertSheet(
        qText(SkillsSyncModel::confirmTitle), qText(model_.confirmMessage(id)),
        {{qText(SkillsSyncModel::cancelAction), QStringLiteral("cancelOverwrite"), dismiss},
         {qText(SkillsSyncModel::confirmAction), QStringLiteral("confirmOverwrite"), [self] {
            // The sync clears the pending confirmation, and the refresh closes it.
            if (self) self->model_.confirm();
          }}});
    alert->setObjectName(QStringLiteral("skillsOverwriteConfirmation"));
    // Found by the name given to the confirm action above, so the two strings have to change
    // together.
    applyButtonLook(alert->findChild<QPushButton*>(QStringLiteral("confirmOverwrite")),
                    ButtonLook::bordered, true);
    return alert;
  });
}

}  // namespace varno
