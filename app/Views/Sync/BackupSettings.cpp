/*
 * Lays out the backup sheet and keeps it in step with model_, a BackupSheetModel built on the
 * given coordinator. The constructor creates the widgets once, leaving those that depend on state
 * empty; refresh() then copies the model's state into them, at the start and again on each notice
 * from the model. User actions go the other way, as calls on the model, and their results come
 * back through refresh(). The pack rows are the exception to the fixed widgets: they are thrown
 * away and built again when the list differs from the one shown. Restoring also goes through
 * openImport_, which reports back when the import is over.
 */
#include "Views/Sync/BackupSettings.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SheetParts.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

namespace varno {
namespace {

// Has no default case, so compilers that check enum switches can point out a tint added without a
// colour here. The return after the switch covers a value outside the list.
QColor backupSettingsColor(BackupTint tint) {
  switch (tint) {
    case BackupTint::accent:
      return Theme::color(ColorRole::accent);
    case BackupTint::primary:
      return Theme::color(ColorRole::primaryText);
    case BackupTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case BackupTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case BackupTint::green:
      return Theme::color(ColorRole::green);
    case BackupTint::red:
      return Theme::color(ColorRole::red);
  }
  return Theme::color(ColorRole::secondaryText);
}

QPushButton* backupSettingsButton(std::string_view title, ButtonLook look, QWidget* parent) {
  auto* button = new QPushButton(qText(title), parent);
  applyButtonLook(button, look);
  // Inside a dialog Qt lets an auto-default button answer Enter; turning that off keeps a backup
  // or a restore from starting that way.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

BackupSettings::BackupSettings(BackupCoordinator& coordinator, std::function<void()> dismiss,
                               OpenImport openImport, QWidget* parent,
                               BackupSheetModel::TimeFormat age, BackupSheetModel::TimeFormat date,
                               const std::vector<PlainSecretValue>& plainSecrets)
    : QFrame(parent),
      model_(coordinator, std::move(age), std::move(date), plainSecrets),
      dismiss_(std::move(dismiss)),
      openImport_(std::move(openImport)) {
  setObjectName(QStringLiteral("backupSheet"));
  const QColor secondary = Theme::color(ColorRole::secondaryText);
  const QColor tertiary = Theme::color(ColorRole::tertiaryText);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the symbol, the title over the subtitle.
  addSheetHeaderRow(
      this, BackupSheetModel::headerSymbol, BackupSheetModel::title, QStringLiteral("backupTitle"),
      sheetLabel(qText(BackupSheetModel::subtitle), TextStyle::caption, secondary, this, true),
      kSettingsSheetHeader);
  column->addWidget(hairline(this));

  auto* scroll = sheetScrollArea(QStringLiteral("backupBody"), this);
  // The body lies on the sheet's own background, as the header and footer do.
  QPalette scrollPalette = scroll->palette();
  scrollPalette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  scroll->setPalette(scrollPalette);
  // Created without a parent; the scroll area becomes its owner at setWidget below.
  auto* body = new QWidget();
  body->setAutoFillBackground(false);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(0);

  // The automatic backups: the switch, what a backup holds, and the debounce.
  auto* autoSection = new QWidget(body);
  auto* autoColumn = new QVBoxLayout(autoSection);
  autoColumn->setContentsMargins(16, 14, 16, 14);
  autoColumn->setSpacing(8);
  auto* switchRow = new QHBoxLayout();
  auto* switchLabel = sheetLabel(qText(BackupSheetModel::toggleTitle), TextStyle::body,
                                 Theme::color(ColorRole::primaryText), autoSection, true);
  switchRow->addWidget(switchLabel, 1);
  autoSwitch_ = new ToggleSwitch(ToggleSwitch::Size::small, autoSection);
  autoSwitch_->setObjectName(QStringLiteral("backupAutoSwitch"));
  autoSwitch_->setAccessibleName(qText(BackupSheetModel::toggleTitle));
  // toggled fires for setChecked from code as well as for the user's change, which is why
  // refresh() blocks this switch's signals while it sets the state.
  connect(autoSwitch_, &ToggleSwitch::toggled, this,
          [this](bool on) { model_.setAutoEnabled(on); });
  switchRow->addWidget(autoSwitch_, 0, Qt::AlignVCenter);
  autoColumn->addLayout(switchRow);
  auto* infoRow = new QHBoxLayout();
  infoRow->setSpacing(6);
  infoRow->addWidget(
      sheetSymbol(BackupSheetModel::infoSymbol, Theme::color(ColorRole::green), 12, autoSection), 0,
      Qt::AlignTop);
  auto* info = portabilityNote(BackupSheetModel::infoText, autoSection);
  info->setObjectName(QStringLiteral("backupInfo"));
  infoRow->addWidget(info, 1);
  autoColumn->addLayout(infoRow);
  // Decided once, while the sheet is built: refresh() does not touch this row, so a text that
  // appeared in the model later would not show.
  if (const auto& plain = model_.plainSecretsText()) {
    autoColumn->addWidget(plainSecretsRow(*plain, autoSection));
  }
  autoColumn->addWidget(sheetLabel(qText(BackupSheetModel::debounceNote), TextStyle::caption2,
                                   tertiary, autoSection, true));
  sections->addWidget(autoSection);
  sections->addWidget(hairline(body));

  // "Back up now" and its status line; why the folder is out of reach under them.
  auto* nowSection = new QWidget(body);
  auto* nowColumn = new QVBoxLayout(nowSection);
  nowColumn->setContentsMargins(16, 12, 16, 12);
  nowColumn->setSpacing(6);
  auto* nowRow = new QHBoxLayout();
  nowRow->setSpacing(6);
  backupButton_ =
      backupSettingsButton(BackupSheetModel::backUpNowTitle, ButtonLook::bordered, nowSection);
  backupButton_->setObjectName(QStringLiteral("backupNowButton"));
  connect(backupButton_, &QPushButton::clicked, this, [this] { model_.backUpNow(); });
  nowRow->addWidget(backupButton_);
  nowRow->addStretch(1);
  // The symbol, the status text and the hint start empty. refresh() fills them and hides the ones
  // that have nothing to say.
  statusSymbol_ = new QLabel(nowSection);
  nowRow->addWidget(statusSymbol_, 0, Qt::AlignVCenter);
  statusText_ = sheetLabel({}, TextStyle::caption, secondary, nowSection);
  statusText_->setObjectName(QStringLiteral("backupStatus"));
  nowRow->addWidget(statusText_, 0, Qt::AlignVCenter);
  nowColumn->addLayout(nowRow);
  hint_ = sheetLabel({}, TextStyle::caption, secondary, nowSection, true);
  hint_->setObjectName(QStringLiteral("backupUnavailableHint"));
  nowColumn->addWidget(hint_);
  sections->addWidget(nowSection);
  sections->addWidget(hairline(body));

  // The packs: heading with "Refresh", then loading, a placeholder or the rows.
  auto* listSection = new QWidget(body);
  auto* listColumn = new QVBoxLayout(listSection);
  listColumn->setContentsMargins(16, 12, 16, 16);
  listColumn->setSpacing(8);
  auto* headingRow = new QHBoxLayout();
  headingRow->addWidget(sheetLabel(qText(BackupSheetModel::listHeading), TextStyle::body,
                                   Theme::color(ColorRole::primaryText), listSection, false,
                                   QFont::DemiBold));
  headingRow->addStretch(1);
  refreshButton_ = new QToolButton(listSection);
  refreshButton_->setObjectName(QStringLiteral("backupRefreshButton"));
  refreshButton_->setIcon(Symbols::icon(BackupSheetModel::refreshSymbol, secondary));
  refreshButton_->setToolTip(qText(BackupSheetModel::refreshTooltip));
  refreshButton_->setAccessibleName(qText(BackupSheetModel::refreshTooltip));
  refreshButton_->setAutoRaise(true);
  refreshButton_->setCursor(Qt::PointingHandCursor);
  connect(refreshButton_, &QToolButton::clicked, this, [this] { model_.reloadList(); });
  headingRow->addWidget(refreshButton_);
  listColumn->addLayout(headingRow);

  // The loading line, the placeholder and the rows box sit one below another in the same column.
  // refresh() sets the visibility of each from the model, and a hidden widget takes no room in the
  // layout.
  loading_ =
      sheetLabel(qText(BackupSheetModel::loadingText), TextStyle::caption, secondary, listSection);
  loading_->setObjectName(QStringLiteral("backupLoading"));
  listColumn->addWidget(loading_);

  placeholder_ = new QWidget(listSection);
  placeholder_->setObjectName(QStringLiteral("backupPlaceholder"));
  auto* placeholderColumn = new QVBoxLayout(placeholder_);
  placeholderColumn->setContentsMargins(12, 16, 12, 16);
  placeholderColumn->setSpacing(6);
  placeholderSymbol_ = new QLabel(placeholder_);
  placeholderSymbol_->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(placeholderSymbol_);
  placeholderTitle_ = sheetLabel({}, TextStyle::body, Theme::color(ColorRole::primaryText),
                                 placeholder_, true, QFont::Medium);
  placeholderTitle_->setObjectName(QStringLiteral("backupPlaceholderTitle"));
  placeholderTitle_->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(placeholderTitle_);
  placeholderMessage_ = sheetLabel({}, TextStyle::caption, secondary, placeholder_, true);
  placeholderMessage_->setObjectName(QStringLiteral("backupPlaceholderMessage"));
  placeholderMessage_->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(placeholderMessage_);
  listColumn->addWidget(placeholder_);

  // The one container whose children change after construction. rebuildRows() fills it through
  // rowsLayout_, so nothing else should be added to that layout: it would be removed with the
  // rows.
  rowsBox_ =
      new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 8, listSection);
  rowsBox_->setObjectName(QStringLiteral("backupRows"));
  rowsLayout_ = new QVBoxLayout(rowsBox_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  listColumn->addWidget(rowsBox_);
  sections->addWidget(listSection);
  // Takes the height left over in a tall window, so the sections stay together at the top.
  sections->addStretch(1);
  // Comes after the body has its layout, as QScrollArea requires: a layout added later would leave
  // the body unseen.
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  column->addWidget(hairline(this));

  // Footer: the coordinator's last error, then "Done".
  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 12, 16, 12);
  footerRow->setSpacing(10);
  errorRow_ = new QWidget(footer);
  auto* errorLayout = new QHBoxLayout(errorRow_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  errorLayout->setSpacing(6);
  const QColor red = Theme::color(ColorRole::red);
  errorLayout->addWidget(sheetSymbol(BackupSheetModel::errorSymbol, red, 12, errorRow_), 0,
                         Qt::AlignTop);
  errorText_ = sheetLabel({}, TextStyle::caption, red, errorRow_, true);
  errorText_->setObjectName(QStringLiteral("backupError"));
  errorLayout->addWidget(errorText_, 1);
  footerRow->addWidget(errorRow_, 1);
  // With an error showing, the error row's stretch of 1 takes the width and this spacer gets none.
  // With the row hidden, the spacer expands instead and keeps the button at the trailing edge.
  footerRow->addStretch(0);
  // Aligned to the bottom, so the button stays on the footer's lower edge when a long error wraps
  // over several lines.
  footerRow->addWidget(
      sheetDoneButton(BackupSheetModel::doneTitle, QStringLiteral("backupDoneButton"), footer,
                      [this] {
                        if (dismiss_) dismiss_();
                      }),
      0, Qt::AlignBottom);
  column->addWidget(footer);

  // The order matters. The observer is in place before appear(), so a change made there reaches
  // the widgets, and the refresh() between them puts the model's present state in the empty
  // widgets first. All three come last because refresh() uses nearly every widget made above.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
  model_.appear();
}

// The observer holds a bare pointer to this sheet. It is taken off here, while the model member
// still exists and before the sheet's parts are destroyed.
BackupSettings::~BackupSettings() { model_.removeObserver(token_); }

void BackupSettings::paintEvent(QPaintEvent*) { paintSheetFrame(this); }

// Copies the whole state each time instead of tracking what changed, so it can run at any moment
// after construction and as often as the model calls. Optional values follow one pattern: no value
// hides the widget, a value shows it and sets its text.
void BackupSettings::refresh() {
  {
    // Without the blocker, showing the model's value would emit toggled and send that value back
    // into setAutoEnabled() as if the user had chosen it. The inner scope ends the blocking as
    // soon as the state is set.
    const QSignalBlocker blocker(autoSwitch_);
    autoSwitch_->setChecked(model_.autoEnabled());
  }
  autoSwitch_->setEnabled(model_.isToggleEnabled());

  backupButton_->setText(qText(model_.backupButtonTitle()));
  // An empty icon while a backup runs leaves the button with its text alone; the symbol returns at
  // the first refresh after the backup ends.
  backupButton_->setIcon(
      model_.isBackingUp()
          ? QIcon()
          : Symbols::icon(BackupSheetModel::backUpNowSymbol, Theme::color(ColorRole::primaryText)));
  // Plain setEnabled(false) makes Qt move the keyboard focus away from a button that has it, which
  // would lose the place of someone working from the keyboard.
  setEnabledKeepingFocus(backupButton_, model_.isBackupButtonEnabled());
  const auto status = model_.status();
  statusText_->setVisible(status.has_value());
  // A status may come without a symbol; the label is then hidden, so an earlier picture does not
  // stay beside the new text.
  statusSymbol_->setVisible(status && !status->symbol.empty());
  if (status) {
    const QColor color = backupSettingsColor(status->tint);
    statusText_->setText(qText(status->text));
    // Works on a copy of the label's palette and changes the one role that QLabel draws its text
    // with, so the other colours stay as they were.
    QPalette palette = statusText_->palette();
    palette.setColor(QPalette::WindowText, color);
    statusText_->setPalette(palette);
    if (!status->symbol.empty()) {
      statusSymbol_->setPixmap(Symbols::icon(status->symbol, color).pixmap(12, 12));
    }
  }
  const auto hint = model_.hint();
  hint_->setVisible(hint.has_value());
  hint_->setText(hint ? qText(*hint) : QString());

  refreshButton_->setVisible(model_.showsRefresh());
  loading_->setVisible(model_.listPhase() == BackupSheetModel::ListPhase::loading);
  const auto placeholder = model_.placeholder();
  placeholder_->setVisible(placeholder.has_value());
  if (placeholder) {
    placeholderSymbol_->setPixmap(
        Symbols::icon(placeholder->symbol, backupSettingsColor(placeholder->symbolTint))
            .pixmap(32, 32));
    placeholderTitle_->setText(qText(placeholder->title));
    placeholderMessage_->setText(qText(placeholder->message));
  }
  auto rows = model_.rows();
  // Most notices leave the packs as they are. Comparing first keeps the existing row widgets, and
  // with them the focus on a Restore button, while the status or the switch changes.
  if (rows != shownRows_) {
    rebuildRows(rows);
    shownRows_ = std::move(rows);
  }
  // Reads shownRows_ because the local list has been moved from if it was new. In either case
  // shownRows_ now matches the widgets in the box.
  rowsBox_->setVisible(!shownRows_.empty());

  const auto error = model_.errorText();
  errorRow_->setVisible(error.has_value());
  errorText_->setText(error ? qText(*error) : QString());
}

void BackupSettings::rebuildRows(const std::vector<BackupSheetModel::Row>& rows) {
  // takeAt(0) hands over the first item until the layout is empty and then returns null, which
  // ends the loop. The hairlines between rows are widgets in this layout too, so they go in the
  // same pass.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    // The layout item does not own its widget, so both are removed separately. The widget goes
    // later, from the event loop, because a rebuild can be set off while a click on one of these
    // rows' own buttons is still being handled.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (const auto& row : rows) {
    rowsLayout_->addWidget(makeRow(row, rowsBox_));
    // The model decides where the lines go; the box adds none of its own before, between or after
    // rows.
    if (row.hasDivider) rowsLayout_->addWidget(hairline(rowsBox_));
  }
}

// Builds one row from the model's values: symbol, title with an optional badge, date and Restore
// button. The row is not updated in place, so a change to any value it shows has to make the lists
// compare unequal in refresh().
QWidget* BackupSettings::makeRow(const BackupSheetModel::Row& row, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("backupRow"));
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(8);
  auto* icon = sheetSymbol(row.symbol, backupSettingsColor(row.symbolTint), 16, holder);
  // A fixed 22-px column around the 16-px symbol, so the titles of all rows start at the same
  // place whatever the symbol's shape.
  icon->setFixedWidth(22);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  // Cut in the middle, so the stamp's start and the extension both stay readable.
  auto* title = new ElidedLabel(qText(row.title), Qt::ElideMiddle, holder);
  title->setObjectName(QStringLiteral("backupRowTitle"));
  QFont titleFont = Theme::font(TextStyle::callout);
  if (row.isLatest) titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  // A dated name takes the row's room (and gives it up by cutting); the latest title keeps its
  // own width so the badge sits right after it.
  title->setSizePolicy(row.badge ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                       QSizePolicy::Preferred);
  // Goes with the size policy above: without a badge, stretch 1 gives the title the whole width;
  // with one, stretch 0 leaves the spare width to the spacer after the badge.
  titleRow->addWidget(title, row.badge ? 0 : 1);
  if (row.badge) {
    auto* badge =
        new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.12), -1, holder);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(6, 1, 6, 1);
    auto* badgeText = sheetLabel(qText(*row.badge), TextStyle::caption2,
                                 Theme::color(ColorRole::secondaryText), badge);
    badgeText->setObjectName(QStringLiteral("backupRowBadge"));
    badgeRow->addWidget(badgeText);
    // Keeps the badge at the size of its text, so the layout does not stretch its fill.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
  }
  texts->addLayout(titleRow);
  auto* date = sheetLabel(qText(row.dateText), TextStyle::caption,
                          Theme::color(ColorRole::secondaryText), holder);
  date->setObjectName(QStringLiteral("backupRowDate"));
  texts->addWidget(date);
  layout->addLayout(texts, 1);

  auto* restore =
      backupSettingsButton(BackupSheetModel::restoreTitle, ButtonLook::bordered, holder);
  restore->setObjectName(QStringLiteral("backupRestoreButton"));
  restore->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The button's text is the same in every row; adding the pack's title lets assistive tools tell
  // the buttons apart.
  restore->setAccessibleName(qText(BackupSheetModel::restoreTitle) + QStringLiteral(" ") +
                             qText(row.title));
  // The lambda keeps its own copy of the url, because row is a reference to an entry of a list
  // that may be gone by the time of the click.
  connect(restore, &QPushButton::clicked, this, [this, url = row.url] {
    // Has to come before openImport_: presentBackupSheet's callback reports the import as closed
    // at once, inside the call, when it cannot open the sheet. In the other order the model would
    // hear of the end before the start.
    model_.restore(url);
    if (!openImport_) return;
    // The import may outlast this sheet. The guarded pointer turns null when the sheet is
    // destroyed, and the callback then does nothing.
    QPointer<BackupSettings> self(this);
    openImport_(url, [self] {
      if (self) self->model_.importClosed();
    });
  });
  layout->addWidget(restore, 0, Qt::AlignVCenter);
  return holder;
}

}  // namespace varno
