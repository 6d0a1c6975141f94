/*
 * Reads a setup pack, lets the user choose what to take from it, runs the import and shows the
 * report. Model notifications lead to refresh(), which turns the model's phase into one of the
 * pages reading, unreadable, review or report, and rebuilds the body only when that page changes.
 * Ticks and secret fields write straight to the model, and refresh() copies its state back into
 * them. The pointers to a page's widgets are shared between the builders and refresh(), so
 * clearBody() has to reset them whenever a page goes.
 */
#include "Views/Sync/ImportSheet.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ViewModels/Sync/SetupPortability.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

QLabel* importHeading(const QString& text, QWidget* parent) {
  return sheetLabel(text, TextStyle::subheadline, Theme::color(ColorRole::primaryText), parent,
                    false, QFont::DemiBold);
}

QWidget* importBox(QWidget* parent) {
  return new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 8, parent);
}

// A symbol before a wrapping text in one colour: a local-only reason, a warning.
QWidget* importSymbolLine(std::string_view symbol, const QString& text, TextStyle style,
                          const QColor& color, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  // Aligned to the top so that the symbol stays beside the first line when the text wraps.
  layout->addWidget(sheetSymbol(symbol, color, 11, line), 0, Qt::AlignTop);
  auto* label = new WrappingText(style, color, line);
  label->setText(text);
  layout->addWidget(label, 1);
  return line;
}

}  // namespace

// The file name is read through the `model` parameter while the base class is built, which happens
// before `model_` takes the pointer over. The parameter must not be null, and it is empty by the
// time the body runs, so the body uses `model_`.
ImportSheet::ImportSheet(std::unique_ptr<ImportSheetModel> model, ImageCache* icons,
                         std::function<void()> dismiss, QWidget* parent)
    : PortabilitySheet(ImportSheetModel::sheetWidth, ImportSheetModel::sheetHeight,
                       ImportSheetModel::headerSymbol, ImportSheetModel::title,
                       qText(model->fileName()), parent),
      model_(std::move(model)),
      icons_(icons),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("importSheet"));
  // The subtitle shows only the file name; the tooltip gives the whole path, which tells apart
  // packs of the same name in different folders.
  subtitle()->setToolTip(qText(model_->pack().string()));

  footer()->addStretch(1);
  cancelButton_ = portabilityButton(ImportSheetModel::cancelTitle, false, this);
  cancelButton_->setObjectName(QStringLiteral("importCancelButton"));
  OverlayHost::markCancel(cancelButton_);
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footer()->addWidget(cancelButton_);
  importSpinner_ = new BusySpinner(this);
  importSpinner_->setObjectName(QStringLiteral("importProgress"));
  footer()->addWidget(importSpinner_, 0, Qt::AlignVCenter);
  importButton_ = portabilityButton(ImportSheetModel::importTitle, true, this);
  importButton_->setObjectName(QStringLiteral("importButton"));
  // Only starts the import. The spinner, and later the report page, appear through refresh() when
  // the model notifies the sheet.
  connect(importButton_, &QPushButton::clicked, this, [this] { model_->runImport(); });
  footer()->addWidget(importButton_);
  doneButton_ = portabilityButton(ImportSheetModel::doneTitle, true, this);
  doneButton_->setObjectName(QStringLiteral("importDoneButton"));
  // Closes the sheet by the same callback as "Cancel". refresh() shows just one of the two buttons
  // at a time.
  connect(doneButton_, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footer()->addWidget(doneButton_);

  // Registered before load(), so that no phase change is missed; the refresh() in between settles
  // the page and the footer before reading starts. All footer buttons must exist by now, as
  // refresh() uses them unchecked.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
  model_->load();
}

// Stops notifications while `model_` and the widgets still exist, since the observer calls
// refresh() through a bare `this`.
ImportSheet::~ImportSheet() { model_->removeObserver(token_); }

bool ImportSheet::present(OverlayHost& host, AppContext& context,
                          const std::filesystem::path& pack) {
  if (!context.portability) return false;
  SetupPortability& setup = *context.portability;
  ImageCache* icons = context.imageCache;
  // The factory holds `pack` by reference, so it may only run while the caller's path is alive.
  // `setup` refers to the context's shared services, not to a local of this function.
  host.present([&setup, icons, &pack](OverlayHost::Dismiss dismiss) {
    return new ImportSheet(
        std::make_unique<ImportSheetModel>(pack, setup.reader, setup.applier, setup.work), icons,
        std::move(dismiss));
  });
  growWindowForSheet(host);
  return true;
}

// Empties the body for another page. The pointers are reset first because refresh() takes a
// non-null pointer, or an entry in `serverBoxes_`, to mean a live widget. A new page-owned pointer
// needs a reset here too.
void ImportSheet::clearBody() {
  serverBoxes_.clear();
  selection_ = nullptr;
  rulesBox_ = nullptr;
  skillsBox_ = nullptr;
  reviewColumn_ = nullptr;
  secrets_ = nullptr;
  shownSecrets_.clear();
  while (QLayoutItem* item = body()->takeAt(0)) {
    // Stretches have no widget, and deleting an item leaves its widget alive, so the page is
    // deleted separately. Deletion is deferred because a refresh may arrive from inside a signal
    // of a widget on that page, which must survive until the signal returns.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

// Works in two steps: choose the page and rebuild it if it differs from the one on show, then
// bring ticks, secrets and buttons in line with the model. The builders leave ticks unset and rely
// on the second step running straight after them.
void ImportSheet::refresh() {
  Shown wanted = Shown::reading;
  switch (model_->readPhase()) {
    case ImportSheetModel::ReadPhase::reading:
      wanted = Shown::reading;
      break;
    case ImportSheetModel::ReadPhase::unreadable:
      wanted = Shown::unreadable;
      break;
    case ImportSheetModel::ReadPhase::loaded:
      // A loaded pack has two pages. With no report yet the user sees the review; once an import
      // has produced a report, the same phase gives the report page.
      wanted = model_->report() ? Shown::report : Shown::review;
      break;
  }
  // An unchanged page is kept as it is. Rebuilding on every notification would drop the keyboard
  // focus and the cursor in a secret field while the user types.
  if (wanted != shown_) {
    clearBody();
    shown_ = wanted;
    switch (wanted) {
      case Shown::reading: {
        auto* row = new QWidget(scroll()->widget());
        auto* layout = new QHBoxLayout(row);
        layout->addStretch(1);
        layout->addWidget(new BusySpinner(row));
        auto* text = sheetLabel(qText(ImportSheetModel::readingText), TextStyle::callout,
                                Theme::color(ColorRole::secondaryText), row);
        text->setObjectName(QStringLiteral("importReading"));
        layout->addWidget(text);
        layout->addStretch(1);
        body()->addStretch(1);
        body()->addWidget(row);
        body()->addStretch(1);
        break;
      }
      case Shown::unreadable:
        showUnreadable();
        break;
      case Shown::review:
        showReview();
        break;
      case Shown::report:
        showReport();
        break;
      // No phase leads to this value; the case only makes the switch complete.
      case Shown::none:
        break;
    }
  }

  // Null on every page but the review, and there too when the pack has no servers.
  if (selection_) {
    const auto text = model_->selectionText();
    selection_->setText(text ? qText(*text) : QString());
  }
  for (const auto& [name, box] : serverBoxes_) {
    // Without the blocker, setChecked() would emit toggled and call setServerTicked() in the
    // middle of this loop. A box that can't be ticked is disabled but still shows what the model
    // has selected.
    const QSignalBlocker blocker(box);
    box->setChecked(model_->selectedServers().contains(name));
    box->setEnabled(!model_->report() && model_->isTickable(name));
  }
  // Ticking a server can change which secrets are needed, so the section is compared on every
  // refresh of the review. Just after showReview() the names already match and nothing is rebuilt.
  if (shown_ == Shown::review) refreshSecrets();
  if (rulesBox_) {
    const QSignalBlocker blocker(rulesBox_);
    rulesBox_->setChecked(model_->includeRules());
    rulesBox_->setEnabled(model_->rulesEnabled());
  }
  if (skillsBox_) {
    const QSignalBlocker blocker(skillsBox_);
    skillsBox_->setChecked(model_->includeSkills());
    skillsBox_->setEnabled(model_->skillsEnabled());
  }

  // Only the button on show is the default, so Return presses "Import" or "Done".
  const bool done = model_->showsDone();
  doneButton_->setVisible(done);
  doneButton_->setDefault(done);
  cancelButton_->setVisible(!done);
  // The button and the spinner share one place. When the model shows "Import" and isn't applying,
  // the button is visible; while applying, the spinner replaces it; when the model doesn't show
  // "Import", both are hidden.
  importButton_->setVisible(model_->showsImport() && !model_->applying());
  importButton_->setDefault(model_->showsImport());
  importButton_->setEnabled(model_->importEnabled());
  importSpinner_->setVisible(model_->showsImport() && model_->applying());
}

// The message is read once, when the page is built. Stretches above and below keep the block in
// the middle of the body.
void ImportSheet::showUnreadable() {
  auto* holder = new QWidget(scroll()->widget());
  holder->setObjectName(QStringLiteral("importUnreadable"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 0, 24, 0);
  column->setSpacing(8);
  auto* symbol = sheetSymbol(ImportSheetModel::unreadableSymbol,
                             Theme::color(ColorRole::secondaryText), 36, holder);
  symbol->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  auto* title = sheetLabel(qText(ImportSheetModel::unreadableTitle), TextStyle::headline,
                           Theme::color(ColorRole::primaryText), holder);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* message = new WrappingText(TextStyle::callout, Theme::color(ColorRole::secondaryText),
                                   holder, Qt::AlignHCenter);
  message->setObjectName(QStringLiteral("importUnreadableMessage"));
  message->setText(qText(model_->unreadableMessage()));
  column->addWidget(message);
  body()->addStretch(1);
  body()->addWidget(holder);
  body()->addStretch(1);
}

// Builds the page with the servers first, then rules and skills, then the secrets if there are
// any. Tick states are left to the refresh() that called this.
void ImportSheet::showReview() {
  auto* page = new QWidget(scroll()->widget());
  page->setObjectName(QStringLiteral("importReview"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  column->addWidget(serversSection(page));
  column->addWidget(contentSection(page));
  // Has to be set before refreshSecrets(), which returns at once while it is null and would leave
  // the page without its secrets until a later refresh.
  reviewColumn_ = column;
  refreshSecrets();
  body()->addWidget(page);
  body()->addStretch(1);
}

// Rebuilds the secrets section only when the list of names changes. Values are left out of the
// comparison on purpose: typing changes a value, and a rebuild then would delete the field being
// edited. For example, going from {A} to {A, B} after a tick builds a new section with two fields,
// while new text for A leaves the section alone. A different order of the same names also counts
// as a change.
void ImportSheet::refreshSecrets() {
  if (reviewColumn_ == nullptr) return;
  std::vector<std::string> names;
  for (const auto& row : model_->secretRows()) names.push_back(row.name);
  if (secrets_ != nullptr && names == shownSecrets_) return;
  if (secrets_ != nullptr) {
    // Gone at once, not later: only a tick changes the rows, never a field of this section.
    reviewColumn_->removeWidget(secrets_);
    delete secrets_;
    secrets_ = nullptr;
  }
  shownSecrets_ = names;
  // With no secrets needed, the heading and note go as well, and `secrets_` stays null until a
  // later tick brings names back.
  if (names.empty()) return;
  // The column was created on the review page, so its parent widget is that page, and the section
  // is deleted along with it.
  secrets_ = secretsSection(reviewColumn_->parentWidget());
  secrets_->setObjectName(QStringLiteral("importSecretsSection"));
  reviewColumn_->addWidget(secrets_);
}

// Fills `serverBoxes_` and sets `selection_` for refresh(). It appends without clearing, so it
// must run only once per page, after clearBody().
QWidget* ImportSheet::serversSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout();
  heading->addWidget(importHeading(qText(ImportSheetModel::serversHeading), section));
  heading->addStretch(1);
  const QColor tertiary = Theme::color(ColorRole::tertiaryText);
  const auto rows = model_->serverRows();
  if (!rows.empty()) {
    // Starts empty; refresh() writes the selection text. Without servers the label isn't created
    // and `selection_` stays null.
    selection_ = sheetLabel({}, TextStyle::caption, tertiary, section);
    selection_->setObjectName(QStringLiteral("importSelection"));
    heading->addWidget(selection_);
  }
  column->addLayout(heading);
  if (rows.empty()) {
    auto* none =
        sheetLabel(qText(ImportSheetModel::noServersText), TextStyle::caption, tertiary, section);
    none->setObjectName(QStringLiteral("importNoServers"));
    column->addWidget(none);
    return section;
  }
  auto* box = importBox(section);
  box->setObjectName(QStringLiteral("importServers"));
  auto* list = new QVBoxLayout(box);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  const QColor orange = portabilityColor(PortabilityTint::orange);
  for (const auto& row : rows) {
    auto* holder = new QWidget(box);
    holder->setObjectName(QStringLiteral("importServerRow"));
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(8);
    auto* tick = new QCheckBox(holder);
    tick->setObjectName(QStringLiteral("importServerTick"));
    // The box has no text of its own, so a screen reader needs the server's name from here.
    tick->setAccessibleName(qText(row.name));
    connect(tick, &QCheckBox::toggled, this,
            [this, name = row.name](bool on) { model_->setServerTicked(name, on); });
    line->addWidget(tick, 0, Qt::AlignTop);
    line->addWidget(
        new ServerIconView(icons_, row.iconURL, std::string(ImportSheetModel::serverFallbackSymbol),
                           ImportSheetModel::serverIconSize, holder),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    auto* name = new ElidedLabel(qText(row.name), Qt::ElideMiddle, holder);
    QFont nameFont = Theme::font(TextStyle::callout);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    name->setObjectName(QStringLiteral("importServerName"));
    // No stretch on the name: the spare width goes to the stretch at the end of the row, which
    // keeps the badge right after the name and not at the far edge.
    nameRow->addWidget(name, 0);
    if (row.isRemote) {
      auto* badge = new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.12),
                                    -1, holder);
      auto* badgeRow = new QHBoxLayout(badge);
      badgeRow->setContentsMargins(6, 1, 6, 1);
      auto* badgeText = sheetLabel(qText(ImportSheetModel::remoteBadge), TextStyle::caption2,
                                   Theme::color(ColorRole::secondaryText), badge);
      badgeText->setObjectName(QStringLiteral("importRemoteBadge"));
      badgeRow->addWidget(badgeText);
      // Holds the badge to the size its text needs; otherwise the layout could stretch the
      // coloured shape.
      badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      nameRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    if (row.localOnlyReason) {
      auto* reason =
          importSymbolLine(ImportSheetModel::localOnlySymbol, qText(*row.localOnlyReason),
                           TextStyle::caption2, orange, holder);
      reason->setObjectName(QStringLiteral("importLocalOnlyReason"));
      texts->addWidget(reason);
    }
    line->addLayout(texts, 1);
    list->addWidget(holder);
    if (row.hasDivider) list->addWidget(hairline(box));
    // The box belongs to its row widget, so this entry is valid only as long as the page is.
    serverBoxes_.emplace_back(row.name, tick);
  }
  column->addWidget(box);
  return section;
}

// The titles are fixed when the page is built, while the checked and enabled states come from
// refresh() through `rulesBox_` and `skillsBox_`.
QWidget* ImportSheet::contentSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(importHeading(qText(ImportSheetModel::alsoImportHeading), section));
  auto* rules = new QCheckBox(qText(model_->rulesTitle()), section);
  rules->setObjectName(QStringLiteral("importRulesTick"));
  rules->setFont(Theme::font(TextStyle::body));
  connect(rules, &QCheckBox::toggled, this, [this](bool on) { model_->setIncludeRules(on); });
  column->addWidget(rules);
  rulesBox_ = rules;
  auto* skills = new QCheckBox(qText(model_->skillsTitle()), section);
  skills->setObjectName(QStringLiteral("importSkillsTick"));
  skills->setFont(Theme::font(TextStyle::body));
  connect(skills, &QCheckBox::toggled, this, [this](bool on) { model_->setIncludeSkills(on); });
  column->addWidget(skills);
  skillsBox_ = skills;
  return section;
}

// Called by refreshSecrets() only when there is at least one name, so it has no empty state. It
// may run several times during one review, and therefore takes everything, values included, from
// the model.
QWidget* ImportSheet::secretsSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(importHeading(qText(ImportSheetModel::secretsHeading), section));
  auto* noteRow = new QHBoxLayout();
  noteRow->setSpacing(6);
  noteRow->addWidget(sheetSymbol(ImportSheetModel::secretsNoteSymbol,
                                 portabilityColor(PortabilityTint::green), 12, section),
                     0, Qt::AlignTop);
  noteRow->addWidget(portabilityNote(ImportSheetModel::secretsNote, section), 1);
  column->addLayout(noteRow);
  auto* box = importBox(section);
  box->setObjectName(QStringLiteral("importSecrets"));
  auto* entries = new QVBoxLayout(box);
  entries->setContentsMargins(10, 10, 10, 10);
  entries->setSpacing(12);
  QFont mono = Theme::font(TextStyle::monospaced);
  // Monospaced face at the callout's size. As in the export sheet, the theme's fonts must be set
  // in pixels for pixelSize() to be usable.
  mono.setPixelSize(Theme::font(TextStyle::callout).pixelSize());
  for (const auto& secret : model_->secretRows()) {
    auto* entry = new QVBoxLayout();
    entry->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* name = new ElidedLabel(qText(secret.name), Qt::ElideMiddle, box);
    name->setFont(mono);
    top->addWidget(name, 0);
    top->addStretch(1);
    // Shortened at the end if the list is long; its stretch lets it share the spare width with the
    // gap before it.
    auto* usedBy = new ElidedLabel(qText(secret.usedBy), Qt::ElideRight, box);
    usedBy->setFont(Theme::font(TextStyle::caption2));
    QPalette palette = usedBy->palette();
    palette.setColor(QPalette::WindowText, Theme::color(ColorRole::tertiaryText));
    usedBy->setPalette(palette);
    usedBy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(usedBy, 1);
    entry->addLayout(top);
    if (!secret.description.empty()) {
      entry->addWidget(sheetLabel(qText(secret.description), TextStyle::caption,
                                  Theme::color(ColorRole::secondaryText), box, true));
    }
    auto* field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("importSecretField.") + qText(secret.name));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(qText(ImportSheetModel::secretPlaceholder));
    field->setAccessibleName(qText(secret.name));
    // Puts back what the model holds, so text typed earlier is there again after a tick has
    // rebuilt the section.
    field->setText(qText(secret.value));
    // textEdited fires only for the user's edits, not for setText(), so filling the field doesn't
    // write back to the model. The name is copied since `secret` doesn't outlive the loop, and the
    // text is stored as UTF-8.
    connect(field, &QLineEdit::textEdited, this, [this, name = secret.name](const QString& text) {
      model_->setSecretValue(name, text.toStdString());
    });
    entry->addWidget(field);
    entries->addLayout(entry);
  }
  column->addWidget(box);
  return section;
}

// Needs a report in the model, which it reads without a check. refresh() ensures this by choosing
// the page only when report() is set.
void ImportSheet::showReport() {
  auto* page = new QWidget(scroll()->widget());
  page->setObjectName(QStringLiteral("importReport"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  const QColor green = portabilityColor(PortabilityTint::green);
  auto* complete = new QHBoxLayout();
  complete->setSpacing(6);
  complete->addWidget(sheetSymbol(ImportSheetModel::completeSymbol, green, 16, page), 0,
                      Qt::AlignVCenter);
  auto* title =
      sheetLabel(qText(ImportSheetModel::completeTitle), TextStyle::headline, green, page);
  title->setObjectName(QStringLiteral("importComplete"));
  complete->addWidget(title);
  complete->addStretch(1);
  column->addLayout(complete);

  // The symbol and tint belong to the group, so all items under one heading look alike. Groups and
  // items appear in the model's order.
  for (const auto& group : model_->reportGroups()) {
    auto* block = new QVBoxLayout();
    block->setSpacing(4);
    auto* heading = importHeading(qText(group.heading), page);
    heading->setObjectName(QStringLiteral("importReportGroup"));
    block->addWidget(heading);
    const QColor color = portabilityColor(group.tint);
    for (const auto& item : group.items) {
      block->addWidget(
          importSymbolLine(group.symbol, qText(item), TextStyle::callout, color, page));
    }
    column->addLayout(block);
  }
  const auto& warnings = model_->report()->warnings;
  // An import without warnings gets no warnings heading at all.
  if (!warnings.empty()) {
    auto* block = new QVBoxLayout();
    block->setSpacing(4);
    block->addWidget(importHeading(qText(ImportSheetModel::warningsHeading), page));
    const QColor orange = portabilityColor(PortabilityTint::orange);
    for (const auto& warning : warnings) {
      auto* line = importSymbolLine(ImportSheetModel::warningSymbol, qText(warning),
                                    TextStyle::caption, orange, page);
      line->setObjectName(QStringLiteral("importWarning"));
      block->addWidget(line);
    }
    column->addLayout(block);
  }
  body()->addWidget(page);
  // Keeps a short report at the top of the body; a long one scrolls.
  body()->addStretch(1);
}

}  // namespace varno
