/*
 * Lays out the Sync sheet once and then keeps it in step with a shared model. The switch and "Sync
 * now" only call the model; its observer runs refresh(), which rewrites the switch, the button,
 * the status line and the footer message from the model's state. The widgets therefore hold no
 * state of their own that matters. The model is shared and may outlive the sheet, so the
 * destructor must take the observer off. present() is the usual way in: it makes the model, opens
 * the sheet and lets the window grow around it.
 */
#include "Views/Sync/SyncSettings.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ViewModels/Sync/SyncSettingsBuilder.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SheetParts.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

namespace varno {
namespace {

// The switch has no default, so compilers that check enum switches can point out a tint added
// later without a colour. The return after it covers a value outside the enum.
ColorRole syncSettingsRole(SyncSettingsModel::Tint tint) {
  switch (tint) {
    case SyncSettingsModel::Tint::secondary:
      return ColorRole::secondaryText;
    case SyncSettingsModel::Tint::tertiary:
      return ColorRole::tertiaryText;
    case SyncSettingsModel::Tint::green:
      return ColorRole::green;
    case SyncSettingsModel::Tint::orange:
      return ColorRole::orange;
    case SyncSettingsModel::Tint::red:
      return ColorRole::red;
  }
  return ColorRole::secondaryText;
}

// A switch row: the title, the spinner while its change runs, then the switch on the trailing
// side.
QWidget* syncSettingsSwitchRow(std::string_view title, const QString& name, QLabel** titleLabel,
                               ToggleSwitch** toggle, BusySpinner** spinner, QWidget* parent) {
  // Hands back the title, the switch and the spinner through the pointers, because refresh()
  // changes all three later. The pointers are written without a test and must not be null.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* label =
      sheetLabel(qText(title), TextStyle::body, Theme::color(ColorRole::primaryText), row, true);
  // The names of the parts grow from the switch's own: "syncSwitch" gives "syncSwitchTitle" for
  // the label and "syncSwitchProgress" for the spinner.
  label->setObjectName(name + QStringLiteral("Title"));
  *titleLabel = label;
  // The title has the only stretch in the row, which pushes the spinner and the switch to the
  // trailing edge.
  layout->addWidget(label, 1);
  *spinner = new BusySpinner(row);
  (*spinner)->setObjectName(name + QStringLiteral("Progress"));
  layout->addWidget(*spinner, 0, Qt::AlignVCenter);
  *toggle = new ToggleSwitch(ToggleSwitch::Size::small, row);
  (*toggle)->setObjectName(name);
  (*toggle)->setAccessibleName(qText(title));
  label->setBuddy(*toggle);
  layout->addWidget(*toggle, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

// The sheet shares the model and takes over the closing callback, which may be empty. The fixed
// parts are built here once; what changes is left to refresh().
SyncSettings::SyncSettings(std::shared_ptr<SyncSettingsModel> model, std::function<void()> dismiss,
                           QWidget* parent)
    : QFrame(parent), model_(std::move(model)), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("syncSettings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The look is a constant shared by the settings' sheets, so the title spacing is set on a copy.
  SheetHeaderLook header = kSettingsSheetHeader;
  header.titleSpacing = 2;
  addSheetHeaderRow(this, SyncSettingsModel::headerSymbol, SyncSettingsModel::title,
                    QStringLiteral("syncTitle"),
                    sheetLabel(qText(SyncSettingsModel::subtitle), TextStyle::caption,
                               Theme::color(ColorRole::secondaryText), this, true),
                    header);
  column->addWidget(hairline(this));

  auto* scroll = sheetScrollArea(QStringLiteral("syncBody"), this);
  auto* body = new QWidget(scroll);
  body->setAutoFillBackground(false);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(16, 14, 16, 14);
  sections->setSpacing(12);

  // Whether this computer takes part.
  auto* master = new QWidget(body);
  auto* masterColumn = new QVBoxLayout(master);
  masterColumn->setContentsMargins(0, 0, 0, 0);
  masterColumn->setSpacing(6);
  masterColumn->addWidget(syncSettingsSwitchRow(SyncSettingsModel::syncSwitchTitle,
                                                QStringLiteral("syncSwitch"), &syncTitle_,
                                                &syncSwitch_, &syncSpinner_, master));
  masterColumn->addWidget(portabilityNote(SyncSettingsModel::syncNote, master));
  sections->addWidget(master);
  sections->addWidget(hairline(body));

  // Secrets: vault secrets never travel here; plain values that look secret do, and are named.
  auto* secrets = new QWidget(body);
  auto* secretsColumn = new QVBoxLayout(secrets);
  secretsColumn->setContentsMargins(0, 0, 0, 0);
  secretsColumn->setSpacing(6);
  auto* secretsNote = new QWidget(secrets);
  auto* secretsNoteRow = new QHBoxLayout(secretsNote);
  secretsNoteRow->setContentsMargins(0, 0, 0, 0);
  secretsNoteRow->setSpacing(6);
  secretsNoteRow->addWidget(sheetSymbol(SyncSettingsModel::secretsSymbol,
                                        Theme::color(ColorRole::green), 12, secretsNote),
                            0, Qt::AlignTop);
  auto* secretsText = portabilityNote(SyncSettingsModel::secretsNote, secretsNote);
  secretsText->setObjectName(QStringLiteral("secretsNote"));
  secretsNoteRow->addWidget(secretsText, 1);
  secretsColumn->addWidget(secretsNote);
  // Read only while the sheet is built. refresh() does not touch this row, so the model must
  // already know the text by now, and a later change would show only in a new sheet.
  if (const auto& plain = model_->plainSecretsText()) {
    secretsColumn->addWidget(plainSecretsRow(*plain, secrets));
  }
  sections->addWidget(secrets);
  sections->addWidget(hairline(body));

  // One sync now, with its status.
  auto* syncNow = new QWidget(body);
  auto* syncNowColumn = new QVBoxLayout(syncNow);
  syncNowColumn->setContentsMargins(0, 0, 0, 0);
  syncNowColumn->setSpacing(6);
  auto* buttonRow = new QHBoxLayout();
  buttonRow->setSpacing(8);
  syncButton_ = new QPushButton(syncNow);
  syncButton_->setObjectName(QStringLiteral("syncNowButton"));
  applyButtonLook(syncButton_, ButtonLook::bordered);
  syncButton_->setAutoDefault(false);
  // Nothing is changed on the button here: its busy look comes from refresh() once the model
  // reports the sync.
  connect(syncButton_, &QPushButton::clicked, this, [this] { model_->syncNow(); });
  buttonRow->addWidget(syncButton_);
  syncingSpinner_ = new BusySpinner(syncNow);
  syncingSpinner_->setObjectName(QStringLiteral("syncingProgress"));
  buttonRow->addWidget(syncingSpinner_, 0, Qt::AlignVCenter);
  // Starts empty; the text and its colour come from refresh(). It takes the rest of the row and is
  // aligned to the trailing side.
  status_ =
      sheetLabel({}, TextStyle::caption, Theme::color(ColorRole::tertiaryText), syncNow, true);
  status_->setObjectName(QStringLiteral("syncStatus"));
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  buttonRow->addWidget(status_, 1);
  syncNowColumn->addLayout(buttonRow);
  syncNowColumn->addWidget(portabilityNote(SyncSettingsModel::syncNowNote, syncNow));
  sections->addWidget(syncNow);
  // Spare height goes below the last section, so the sections keep their own heights at the top.
  sections->addStretch(1);
  scroll->setWidget(body);
  // The scrolling body takes the height that the header and the footer leave, so "Done" stays in
  // view however long the body gets.
  column->addWidget(scroll, 1);
  column->addWidget(hairline(this));

  // The footer: the error or notice, then "Done".
  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 12, 16, 12);
  footerRow->setSpacing(10);
  // Symbol and text sit in one widget, so refresh() can show or hide the message as a whole.
  messageRow_ = new QWidget(footer);
  auto* messageLayout = new QHBoxLayout(messageRow_);
  messageLayout->setContentsMargins(0, 0, 0, 0);
  messageLayout->setSpacing(6);
  messageSymbol_ = new QLabel(messageRow_);
  messageSymbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLayout->addWidget(messageSymbol_, 0, Qt::AlignTop);
  message_ = sheetLabel({}, TextStyle::caption, Theme::color(ColorRole::red), messageRow_, true);
  message_->setObjectName(QStringLiteral("syncMessage"));
  // Lets the user select the message with the mouse and copy it.
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  messageLayout->addWidget(message_, 1);
  footerRow->addWidget(messageRow_, 1);
  // With the message shown, its stretch of 1 wins over this 0 and it gets the width. With the
  // message hidden, this spacer fills the row instead and keeps "Done" at the trailing edge.
  footerRow->addStretch(0);
  footerRow->addWidget(
      sheetDoneButton(SyncSettingsModel::doneTitle, QStringLiteral("syncDone"), footer,
                      [this] {
                        if (dismiss_) dismiss_();
                      }),
      0, Qt::AlignBottom);
  column->addWidget(footer);

  // A switch shows its new position only once the model has published it.
  connect(syncSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
    // The click has already flipped the switch, so refresh() sets it back to what the model says.
    // Turned on while syncEnabled() is still false, it returns to off and moves to on at the
    // refresh after the model has changed. The clicked signal suits this because setChecked() in
    // refresh() does not emit it, so no loop arises.
    model_->setSyncEnabled(on);
    refresh();
  });

  // Comes after every widget is made, since refresh() uses them all without testing for null.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer holds a bare pointer to this sheet, while a sync still running may keep the shared
// model alive and publish after the sheet has closed.
SyncSettings::~SyncSettings() { model_->removeObserver(token_); }

void SyncSettings::present(OverlayHost& overlay, SyncSettingsBuilder& builder) {
  // The factory below captures this local by reference and moves the model out of it, so it must
  // run before present() returns, and only once.
  auto model = builder.makeModel();
  overlay.present([&model](OverlayHost::Dismiss dismiss) {
    return new SyncSettings(std::move(model), std::move(dismiss));
  });
  // The sheet is taller than the settings window's first size: the window grows while it is up.
  growWindowForSheet(overlay);
}

// The preferred and the minimum size are the same, so a layout that respects them does not squeeze
// the sheet below its full size.
QSize SyncSettings::sizeHint() const {
  return {SyncSettingsModel::sheetWidth, SyncSettingsModel::sheetHeight};
}

QSize SyncSettings::minimumSizeHint() const {
  return {SyncSettingsModel::sheetWidth, SyncSettingsModel::sheetHeight};
}

// Reads everything anew from the model and does not depend on what was shown before, so extra
// calls do no harm. It runs from the observer, after a click on the switch and once at
// construction.
void SyncSettings::refresh() {
  const SyncSettingsModel& model = *model_;
  syncSwitch_->setChecked(model.syncEnabled());
  syncSwitch_->setEnabled(model.syncSwitchEnabled());
  syncSpinner_->setVisible(model.syncSwitchBusy());

  // A switch that cannot be used says so by its title too, not only by its pale track.
  QPalette titlePalette = syncTitle_->palette();
  // Starts from the label's own palette and replaces one role, so its other colours stay.
  titlePalette.setColor(
      QPalette::WindowText,
      Theme::color(model.syncSwitchEnabled() ? ColorRole::primaryText : ColorRole::tertiaryText));
  syncTitle_->setPalette(titlePalette);

  syncButton_->setText(qText(model.syncButtonTitle()));
  // While the sync runs the symbol goes and the spinner beside the button appears; both follow
  // syncButtonBusy(), so they swap in the same refresh.
  syncButton_->setIcon(
      model.syncButtonBusy()
          ? QIcon()
          : Symbols::icon(SyncSettingsModel::syncNowSymbol, Theme::color(ColorRole::primaryText)));
  // Off while it syncs, but the keys stay with it: they would otherwise reach "Done", and the
  // next Return or Space would close the sheet.
  setEnabledKeepingFocus(syncButton_, model.syncButtonEnabled());
  syncingSpinner_->setVisible(model.syncButtonBusy());

  status_->setText(qText(model.statusText()));
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, Theme::color(syncSettingsRole(model.statusTint())));
  status_->setPalette(palette);

  // An error wins over a notice: with both set, only the error is shown. With neither, the row is
  // hidden and keeps its old text unseen until the next message replaces it.
  const bool isError = model.errorMessage().has_value();
  const std::optional<std::string>& shown = isError ? model.errorMessage() : model.notice();
  messageRow_->setVisible(shown.has_value());
  if (shown) {
    const ColorRole role = isError ? ColorRole::red : ColorRole::secondaryText;
    message_->setText(qText(*shown));
    // A wrapping label in the footer's row does not make the sheet's column give it the lines it
    // needs (a notice names several servers): it asks for them itself.
    if (message_->width() > 0) {
      message_->setMinimumHeight(message_->heightForWidth(message_->width()));
    }
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, Theme::color(role));
    message_->setPalette(messagePalette);
    // The symbol has a colour rule of its own: an error is red in both symbol and text, while a
    // notice has an orange symbol beside secondary text.
    messageSymbol_->setPixmap(
        Symbols::icon(isError ? SyncSettingsModel::errorSymbol : SyncSettingsModel::noticeSymbol,
                      Theme::color(isError ? ColorRole::red : ColorRole::orange))
            .pixmap(12, 12));
  }
}

// Draws the frame that the sheets share in place of QFrame's own painting; the base class is not
// called.
void SyncSettings::paintEvent(QPaintEvent*) { paintSheetFrame(this); }

}  // namespace varno
