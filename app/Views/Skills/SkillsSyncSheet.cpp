#include "Views/Skills/SkillsSyncSheet.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Skills/SkillsTintColor.hpp"

namespace varno {
namespace {

using Row = SkillsSyncModel::Row;

// A rounded fill behind its children: the banner, the badges, the preview and conflict rows. A
// radius below zero draws a capsule.
class SkillsSyncFill final : public QWidget {
 public:
  SkillsSyncFill(QColor fill, double radius, QWidget* parent)
      : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    const double radius = radius_ < 0 ? height() / 2.0 : radius_;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }

 private:
  QColor fill_;
  double radius_;
};

// A button's or switch's title shown as written: "&" is no shortcut mark here.
QString skillsSyncButtonText(const std::string& text) {
  return qText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel* skillsSyncLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                        bool wraps = false, bool medium = false) {
  auto* label = new QLabel(text, parent);
  QFont font = Theme::font(style);
  if (medium) font.setWeight(QFont::Medium);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->setWordWrap(wraps);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* skillsSyncSymbol(std::string_view symbol, const QColor& color, int size, QWidget* parent,
                         int frameWidth = 0) {
  auto* label = new QLabel(parent);
  label->setPixmap(Symbols::icon(symbol, color).pixmap(size, size));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  if (frameWidth > 0) label->setFixedWidth(frameWidth);
  return label;
}

// A row whose symbol sits by the first line of text that follows it.
QHBoxLayout* skillsSyncBaselineRow(QWidget* holder, int spacing, int leading = 0) {
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(leading, 0, 0, 0);
  row->setSpacing(spacing);
  row->setAlignment(Qt::AlignTop);
  return row;
}

QWidget* skillsSyncStatusBadge(const SkillsSyncModel::Badge& badge, QWidget* parent) {
  const QColor color = skillsColor(badge.tint);
  auto* capsule = new SkillsSyncFill(Theme::withAlpha(color, 0.12), -1, parent);
  auto* row = new QHBoxLayout(capsule);
  row->setContentsMargins(8, 3, 8, 3);
  row->setSpacing(4);
  row->addWidget(new Dot(6, color, capsule), 0, Qt::AlignVCenter);
  auto* label = skillsSyncLabel(qText(badge.label), TextStyle::caption,
                                Theme::color(ColorRole::secondaryText), capsule, false, true);
  label->setObjectName(QStringLiteral("statusLabel"));
  row->addWidget(label);
  capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return capsule;
}

}  // namespace

SkillsSyncSheet::SkillsSyncSheet(SkillsInjector& injector, AgentSkillManager& skills,
                                 std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(injector, skills), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("skillsSyncSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the symbol, the title over the active-skill count.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 12, 12, 12);
  headerRow->setSpacing(8);
  headerRow->addWidget(
      skillsSyncSymbol(SkillsSyncModel::headerSymbol, Theme::color(ColorRole::accent), 20, header),
      0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(1);
  auto* title = skillsSyncLabel(qText(SkillsSyncModel::title), TextStyle::headline,
                                Theme::color(ColorRole::primaryText), header);
  title->setObjectName(QStringLiteral("skillsSyncTitle"));
  titles->addWidget(title);
  caption_ =
      skillsSyncLabel({}, TextStyle::caption, Theme::color(ColorRole::secondaryText), header, true);
  caption_->setObjectName(QStringLiteral("skillsSyncCaption"));
  titles->addWidget(caption_);
  headerRow->addLayout(titles, 1);
  column->addWidget(header);
  column->addWidget(hairline(this));

  // The safety note on a faint green.
  auto* banner =
      new SkillsSyncFill(Theme::withAlpha(Theme::color(ColorRole::green), 0.08), 0, this);
  auto* bannerRow = skillsSyncBaselineRow(banner, 8);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  bannerRow->addWidget(
      skillsSyncSymbol(SkillsSyncModel::bannerSymbol, Theme::color(ColorRole::green), 12, banner));
  auto* bannerText = skillsSyncLabel(qText(SkillsSyncModel::bannerText), TextStyle::caption,
                                     Theme::color(ColorRole::secondaryText), banner, true);
  bannerText->setObjectName(QStringLiteral("skillsSyncSafety"));
  bannerRow->addWidget(bannerText, 1);
  column->addWidget(banner);
  column->addWidget(hairline(this));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("skillsSyncTargets"));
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
  auto* done = new QPushButton(qText(SkillsSyncModel::doneTitle), footer);
  done->setObjectName(QStringLiteral("skillsSyncDone"));
  done->setDefault(true);
  applyButtonLook(done, ButtonLook::prominent);
  connect(done, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footerRow->addWidget(done);
  column->addWidget(footer);

  confirmations_ = new OverlayHost(this);
  confirmations_->setObjectName(QStringLiteral("skillsSyncConfirmationHost"));
  confirmations_->installEventFilter(this);

  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

SkillsSyncSheet::~SkillsSyncSheet() {
  model_.removeObserver(token_);
  // The confirmation's host goes with the sheet's children, after the model it would tell.
  confirmations_->removeEventFilter(this);
}

bool SkillsSyncSheet::eventFilter(QObject* watched, QEvent* event) {
  // However the confirmation closes (a button, a key), it is no longer pending once its host
  // hides; after a sync it is no longer pending already.
  if (watched == confirmations_ && event->type() == QEvent::Hide && model_.confirmingTarget()) {
    model_.cancelConfirmation();
  }
  return QFrame::eventFilter(watched, event);
}

void SkillsSyncSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void SkillsSyncSheet::refresh() {
  caption_->setText(qText(model_.headerCaption()));
  auto rows = model_.rows();
  if (!rowsShown_ || rows != shownRows_) {
    rebuildRows(rows);
    shownRows_ = std::move(rows);
    rowsShown_ = true;
  }
  if (model_.confirmingTarget() && !confirmations_->isPresenting()) {
    showConfirmation();
  } else if (!model_.confirmingTarget() && confirmations_->isPresenting()) {
    confirmations_->dismiss();
  }
}

void SkillsSyncSheet::rebuildRows(const std::vector<Row>& rows) {
  // The rows are made anew from the disk's state; the place in the list and the focused control
  // carry over by name.
  const int scrolled = scroll_->verticalScrollBar()->value();
  QString focused;
  if (QWidget* focus = QApplication::focusWidget(); focus && list_ && list_->isAncestorOf(focus)) {
    focused = focus->objectName();
  }
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("skillsSyncRows"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const auto& row : rows) {
    column->addWidget(makeRow(row, list));
    if (!row.isLast) {
      auto* divider = new QWidget(list);
      auto* inset = new QHBoxLayout(divider);
      inset->setContentsMargins(44, 0, 0, 0);
      inset->addWidget(hairline(divider));
      column->addWidget(divider);
    }
  }
  column->addStretch(1);
  // The old rows may hold the button whose click led here: they go once the click is over, and
  // with the sheet at the latest.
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

QWidget* SkillsSyncSheet::makeRow(const Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("skillsSyncRow.") + qText(row.id));
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);

  // The title line: symbol, name over path, the badges.
  auto* titleLine = new QHBoxLayout();
  titleLine->setSpacing(12);
  titleLine->addWidget(
      skillsSyncSymbol(row.symbol, Theme::color(ColorRole::accent), 16, widget, 24), 0,
      Qt::AlignVCenter);
  auto* names = new QVBoxLayout();
  names->setSpacing(2);
  names->addWidget(skillsSyncLabel(qText(row.displayName), TextStyle::callout,
                                   Theme::color(ColorRole::primaryText), widget, false, true));
  auto* path = new ElidedLabel(qText(row.path), Qt::ElideMiddle, widget);
  path->setObjectName(QStringLiteral("targetPath.") + qText(row.id));
  path->setFont(Theme::font(TextStyle::caption2));
  QPalette pathPalette = path->palette();
  pathPalette.setColor(QPalette::WindowText, Theme::color(ColorRole::tertiaryText));
  path->setPalette(pathPalette);
  names->addWidget(path);
  titleLine->addLayout(names);
  titleLine->addStretch(1);
  if (row.conflictBadge) {
    auto* conflicts =
        new TagChip(qText(*row.conflictBadge), Theme::color(ColorRole::orange),
                    std::string(SkillsSyncModel::conflictSymbol), TagChip::Size::small, widget);
    conflicts->setObjectName(QStringLiteral("conflictBadge.") + qText(row.id));
    titleLine->addWidget(conflicts, 0, Qt::AlignVCenter);
  }
  auto* status = skillsSyncStatusBadge(row.badge, widget);
  status->setObjectName(QStringLiteral("statusBadge.") + qText(row.id));
  titleLine->addWidget(status, 0, Qt::AlignVCenter);
  column->addLayout(titleLine);

  if (row.status == SkillSyncStatus::clientMissing) {
    auto* note = skillsSyncLabel(qText(row.note.value_or("")), TextStyle::caption,
                                 skillsColor(row.noteTint), widget, true);
    note->setObjectName(QStringLiteral("targetNote.") + qText(row.id));
    note->setContentsMargins(36, 0, 0, 0);
    column->addWidget(note);
  } else {
    column->addWidget(makeControls(row, widget));
    if (row.preview) column->addWidget(makePreview(row, widget));
  }

  if (row.result) {
    auto* result = new QWidget(widget);
    result->setObjectName(QStringLiteral("targetResult.") + qText(row.id));
    auto* line = skillsSyncBaselineRow(result, 5, 36);
    line->addWidget(skillsSyncSymbol(SkillsSyncModel::resultSymbol(*row.result),
                                     skillsColor(SkillsSyncModel::resultSymbolTint(*row.result)),
                                     10, result));
    auto* message =
        skillsSyncLabel(qText(row.result->message), TextStyle::caption,
                        skillsColor(SkillsSyncModel::resultMessageTint(*row.result)), result, true);
    message->setObjectName(QStringLiteral("resultMessage.") + qText(row.id));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(message, 1);
    column->addWidget(result);
  }
  return widget;
}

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
    connect(toggle, &QToolButton::clicked, this,
            [this, target = row.id] { model_.toggle(target); });
    line->addWidget(toggle);
  } else if (row.note) {
    auto* note = skillsSyncLabel(qText(*row.note), TextStyle::caption, skillsColor(row.noteTint),
                                 controls, true);
    note->setObjectName(QStringLiteral("targetNote.") + id);
    line->addWidget(note, 1);
  }
  line->addStretch(row.note && !row.showsPreviewToggle ? 0 : 1);
  if (row.linkedLabel) {
    auto* linked = skillsSyncLabel(qText(*row.linkedLabel), TextStyle::caption,
                                   Theme::color(ColorRole::green), controls, false, true);
    linked->setObjectName(QStringLiteral("pluginLinked.") + id);
    line->addWidget(linked);
  }
  for (const auto& button : row.buttons) {
    auto* push = new QPushButton(skillsSyncButtonText(button.title), controls);
    const bool sync = button.action == SkillsSyncModel::ButtonAction::sync;
    push->setObjectName((sync ? QStringLiteral("syncButton.") : QStringLiteral("removeButton.")) +
                        id);
    push->setFont(Theme::font(TextStyle::caption));
    push->setEnabled(button.isEnabled);
    push->setAutoDefault(false);
    applyButtonLook(push, button.isProminent ? ButtonLook::prominent : ButtonLook::bordered);
    connect(push, &QPushButton::clicked, this, [this, target = row.id, sync] {
      if (sync) {
        model_.requestSync(target);
      } else {
        model_.remove(target);
      }
    });
    line->addWidget(push);
  }
  return controls;
}

QWidget* SkillsSyncSheet::makePreview(const Row& row, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(36, 2, 0, 0);
  auto* box =
      new SkillsSyncFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 6, holder);
  box->setObjectName(QStringLiteral("preview.") + qText(row.id));
  outer->addWidget(box);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  if (row.preview->emptyText) {
    auto* empty = skillsSyncLabel(qText(*row.preview->emptyText), TextStyle::caption,
                                  Theme::color(ColorRole::secondaryText), box, true);
    empty->setContentsMargins(8, 8, 8, 8);
    boxLayout->addWidget(empty);
    return holder;
  }
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* entries = new QWidget();
  entries->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(entries);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  for (const auto& entry : row.preview->entries) {
    if (entry.kind == SkillActionKind::conflict) {
      column->addWidget(makeConflictEntry(row.id, entry, entries));
      continue;
    }
    auto* line = new QWidget(entries);
    auto* layout = skillsSyncBaselineRow(line, 6);
    layout->addWidget(skillsSyncSymbol(entry.symbol, skillsColor(entry.tint), 10, line, 14));
    layout->addWidget(skillsSyncLabel(qText(entry.text), TextStyle::caption,
                                      Theme::color(ColorRole::secondaryText), line, true),
                      1);
    column->addWidget(line);
  }
  column->addStretch(1);
  scroll->setWidget(entries);
  // At least 140 and at most 260 high; longer plans scroll inside.
  const int wanted = entries->sizeHint().height();
  scroll->setFixedHeight(std::clamp(wanted, 140, 260));
  boxLayout->addWidget(scroll);
  return holder;
}

QWidget* SkillsSyncSheet::makeConflictEntry(const std::string& id,
                                            const SkillsSyncModel::PreviewEntry& entry,
                                            QWidget* parent) {
  const QColor orange = Theme::color(ColorRole::orange);
  auto* card =
      new SkillsSyncFill(Theme::withAlpha(orange, entry.isChosen ? 0.12 : 0.06), 5, parent);
  card->setObjectName(QStringLiteral("conflictRow.") + qText(id) + "." + qText(entry.skillName));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);
  auto* top = new QWidget(card);
  auto* line = skillsSyncBaselineRow(top, 6);
  line->addWidget(skillsSyncSymbol(entry.symbol, orange, 10, top, 14));
  line->addWidget(skillsSyncLabel(qText(entry.text), TextStyle::caption,
                                  Theme::color(ColorRole::primaryText), top, true),
                  1);
  column->addWidget(top);
  auto* choice = new QCheckBox(skillsSyncButtonText(entry.switchLabel), card);
  choice->setObjectName(QStringLiteral("overwriteSwitch.") + qText(id) + "." +
                        qText(entry.skillName));
  choice->setFont(Theme::font(TextStyle::caption2));
  choice->setChecked(entry.isChosen);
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

void SkillsSyncSheet::showConfirmation() {
  const auto id = *model_.confirmingTarget();
  QPointer<SkillsSyncSheet> self(this);
  confirmations_->present([this, self, id](OverlayHost::Dismiss dismiss) {
    auto* alert = new AlertSheet(
        qText(SkillsSyncModel::confirmTitle), qText(model_.confirmMessage(id)),
        {{qText(SkillsSyncModel::cancelAction), QStringLiteral("cancelOverwrite"), dismiss},
         {qText(SkillsSyncModel::confirmAction), QStringLiteral("confirmOverwrite"), [self] {
            // The sync clears the pending confirmation, and the refresh closes it.
            if (self) self->model_.confirm();
          }}});
    alert->setObjectName(QStringLiteral("skillsOverwriteConfirmation"));
    applyButtonLook(alert->findChild<QPushButton*>(QStringLiteral("confirmOverwrite")),
                    ButtonLook::bordered, true);
    return alert;
  });
}

}  // namespace varno
