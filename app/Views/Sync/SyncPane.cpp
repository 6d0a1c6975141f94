/*
 * Builds the Sync tab as one form and joins its switches and buttons to a model owned by the pane,
 * to the context's services and to sheets over the settings window. Changes flow one way: a
 * control calls the model, the model tells its observer, and refresh() writes the model's state
 * back into the widgets. Export, import, sync and backup open sheets instead, and the services
 * they need may be null in the context. The two pickers block in a dialog, so the pane checks that
 * it still exists before it touches its members again.
 */
#include "Views/Sync/SyncPane.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Onboarding/RecoverySection.hpp"
#include "Views/Settings/SettingsForm.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/BackupPresenter.hpp"
#include "Views/Sync/ExportSheet.hpp"
#include "Views/Sync/ImportSheet.hpp"
#include "Views/Sync/SyncSettings.hpp"

namespace varno {
namespace {

// The object name is set here so that each button of the pane can be found by it. Auto-default is
// off because in a dialog such a button would answer Return.
QPushButton* syncPaneButton(std::string_view title, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(qText(title), parent);
  button->setObjectName(name);
  applyButtonLook(button, ButtonLook::bordered);
  button->setAutoDefault(false);
  return button;
}

// A row of buttons from the leading edge.
QWidget* syncPaneButtonRow(std::initializer_list<QPushButton*> buttons) {
  // The row has no parent yet; the form section it is added to takes it. The buttons may also come
  // without a parent, and the row adopts them here, so a button made with a null parent must reach
  // a row to have an owner.
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (auto* button : buttons) {
    button->setParent(row);
    layout->addWidget(button);
  }
  // The stretch takes the spare width, so the buttons keep their own size at the leading edge.
  layout->addStretch(1);
  return row;
}

}  // namespace

SyncPane::SyncPane(AppContext& context, OverlayHost& overlay,
                   RecoverySectionModel::Actions recovery, QWidget* parent)
    : QWidget(parent), context_(context), overlay_(overlay), model_(context.defaults) {
  setObjectName(QStringLiteral("syncPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new SettingsForm(this);
  layout->addWidget(form);

  auto* autoSync = form->addSection({}, qText(SyncPaneModel::autoSyncFooter));
  skills_ = new QCheckBox(qText(SyncPaneModel::autoSyncSkillsTitle));
  skills_->setObjectName(QStringLiteral("autoSyncSkillsSwitch"));
  // Only a change by the user gets here, since refresh() blocks the switch's signals while it sets
  // the state.
  connect(skills_, &QCheckBox::toggled, this, [this](bool on) { model_.setAutoSyncSkills(on); });
  autoSync->addRow(skills_);
  rules_ = new QCheckBox(qText(SyncPaneModel::autoSyncRulesTitle));
  rules_->setObjectName(QStringLiteral("autoSyncRulesSwitch"));
  connect(rules_, &QCheckBox::toggled, this, [this](bool on) { model_.setAutoSyncRules(on); });
  autoSync->addRow(rules_);

  auto* portability = form->addSection(qText(SyncPaneModel::portabilityHeader),
                                       qText(SyncPaneModel::portabilityFooter));
  auto* exportButton =
      syncPaneButton(SyncPaneModel::exportTitle, QStringLiteral("exportButton"), nullptr);
  auto* importButton =
      syncPaneButton(SyncPaneModel::importTitle, QStringLiteral("importButton"), nullptr);
  // Read once, when the pane is built: without the portability service both buttons stay off for
  // the pane's whole life.
  exportButton->setEnabled(context_.portability != nullptr);
  importButton->setEnabled(context_.portability != nullptr);
  connect(exportButton, &QPushButton::clicked, this, [this] { exportSetup(); });
  connect(importButton, &QPushButton::clicked, this, [this] { importSetup(); });
  portability->addRow(syncPaneButtonRow({exportButton, importButton}));

  auto* shared =
      form->addSection(qText(SyncPaneModel::folderHeader), qText(SyncPaneModel::folderFooter));
  auto* folderRow = new QWidget();
  auto* folderLayout = new QHBoxLayout(folderRow);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->setSpacing(8);
  auto* folderSymbol = new QLabel(folderRow);
  folderSymbol->setPixmap(
      Symbols::icon(SyncPaneModel::folderSymbol, Theme::color(ColorRole::secondaryText))
          .pixmap(16, 16));
  folderLayout->addWidget(folderSymbol, 0, Qt::AlignVCenter);
  // The label has the row's stretch, so a long path is cut in its middle while the symbol and the
  // buttons keep their size.
  folder_ = new ElidedLabel({}, Qt::ElideMiddle, folderRow);
  folder_->setObjectName(QStringLiteral("sharedFolderPath"));
  folder_->setFont(Theme::font(TextStyle::body));
  folderLayout->addWidget(folder_, 1, Qt::AlignLeft | Qt::AlignVCenter);
  auto* choose = syncPaneButton(SyncPaneModel::chooseFolderTitle,
                                QStringLiteral("chooseFolderButton"), folderRow);
  connect(choose, &QPushButton::clicked, this, [this] { chooseFolder(); });
  folderLayout->addWidget(choose);
  stopUsing_ = syncPaneButton(SyncPaneModel::stopUsingTitle,
                              QStringLiteral("stopUsingFolderButton"), folderRow);
  // No refresh() is called here: the row changes when the model tells its observer.
  connect(stopUsing_, &QPushButton::clicked, this, [this] { model_.stopUsingFolder(); });
  folderLayout->addWidget(stopUsing_);
  shared->addRow(folderRow);
  auto* syncButton =
      syncPaneButton(SyncPaneModel::syncAcrossTitle, QStringLiteral("syncAcrossButton"), nullptr);
  auto* backUpButton =
      syncPaneButton(SyncPaneModel::backUpTitle, QStringLiteral("backUpButton"), nullptr);
  // These two also follow their services once, at construction; syncAcross() tests its service
  // again before it dereferences it.
  syncButton->setEnabled(context_.setupSync != nullptr);
  backUpButton->setEnabled(context_.backups != nullptr);
  connect(syncButton, &QPushButton::clicked, this, [this] { syncAcross(); });
  connect(backUpButton, &QPushButton::clicked, this, [this] { backUp(); });
  shared->addRow(syncPaneButtonRow({syncButton, backUpButton}));

  auto* recoverySection =
      form->addSection(qText(RecoverySectionModel::header), qText(RecoverySectionModel::footer));
  recoverySection->setObjectName(QStringLiteral("recoveryFormSection"));
  recoverySection->addRow(new RecoverySection(overlay_, std::move(recovery)));
  form->finish();

  // Observing and the first refresh come last, because refresh() dereferences the switches, the
  // folder label and the "Stop Using" button, whose pointers have no value before they are made
  // above.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this pane, so it is taken off before the members go.
SyncPane::~SyncPane() { model_.removeObserver(token_); }

// Writes the model's whole visible state on every call, so it can run at any time after
// construction and any number of times.
void SyncPane::refresh() {
  {
    // Without the blocker, setChecked() would emit toggled and send the value just read back to
    // the model as if the user had chosen it.
    const QSignalBlocker blocker(skills_);
    skills_->setChecked(model_.autoSyncSkills());
  }
  {
    const QSignalBlocker blocker(rules_);
    rules_->setChecked(model_.autoSyncRules());
  }
  const QString path = qText(model_.folderText());
  folder_->setText(path);
  // The tooltip carries the whole path, which the label may show cut. Without a folder the text
  // only stands in for a path, so it gets no tooltip and the secondary colour.
  folder_->setToolTip(model_.folder() ? path : QString());
  QPalette palette = folder_->palette();
  palette.setColor(QPalette::WindowText, Theme::color(model_.folder() ? ColorRole::primaryText
                                                                      : ColorRole::secondaryText));
  folder_->setPalette(palette);
  stopUsing_->setVisible(model_.showsStopUsing());
}

void SyncPane::exportSetup() { ExportSheet::present(overlay_, context_); }

void SyncPane::importSetup() {
  // Made at the first import and kept until the program ends; a picker in the context takes its
  // place.
  static FileDialogFilePicker desktopPicker;
  FilePicker& picker = context_.filePicker ? *context_.filePicker : desktopPicker;
  QPointer<SyncPane> self(this);
  const auto pack = picker.chooseFile(ImportSheetModel::openRequest(), window());
  // The dialog runs its own event loop: the pane may have gone meanwhile.
  if (!self) return;
  // The model gets the picker's answer as it came, and the file to open is then read from the
  // model, not from the answer. importClosed() follows in either case: at once when there is no
  // file or the sheet does not open, otherwise when the sheet is destroyed.
  model_.importPicked(pack);
  const auto& chosen = model_.importURL();
  if (!chosen || !ImportSheet::present(overlay_, context_, chosen->url)) {
    model_.importClosed();
    return;
  }
  // The sheet is the overlay's content only after present() has succeeded, so the connection is
  // made here. With the pane as its receiver, it ends when the pane goes first.
  QObject::connect(overlay_.content(), &QObject::destroyed, this, [self] {
    if (self) self->model_.importClosed();
  });
}

void SyncPane::chooseFolder() {
  static FileDialogFolderPicker desktopPicker;
  FolderPicker& picker = context_.folderPicker ? *context_.folderPicker : desktopPicker;
  QPointer<SyncPane> self(this);
  const auto chosen = picker.chooseFolder(SyncPaneModel::folderRequest(), window());
  // The folder dialog can outlive the pane just as the file dialog can, so the answer is dropped
  // when the pane has gone.
  if (self) model_.chooseFolder(chosen);
}

void SyncPane::syncAcross() {
  if (!context_.setupSync) return;
  SyncSettings::present(overlay_, *context_.setupSync);
}

void SyncPane::backUp() {
  // The backup sheet is handed the import sheet's opener, so it can lead on to an import. The
  // window grows only when a sheet did open; SyncSettings::present() does this by itself, which is
  // why syncAcross() does not.
  if (presentBackupSheet(context_, overlay_, &ImportSheet::present)) growWindowForSheet(overlay_);
}

}  // namespace varno
