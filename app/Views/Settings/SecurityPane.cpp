/*
 * Presents the vault switch, how long approvals are remembered and the rule for unverified
 * callers, over a model the pane owns. The model receives the vault feature together with
 * callbacks that start and stop the broker and load the vault, so the pane itself only forwards
 * input. All sections are built once, and refresh() then sets their values and shows or hides the
 * last two according to the model's section count. It runs on notification and once at the end of
 * construction.
 */
#include "Views/Settings/SecurityPane.hpp"

#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Settings/SettingsForm.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

void showSecurityStatus(QLabel* symbol, QLabel* text, const SecurityPaneModel::StatusLine& line) {
  // Secondary uses its theme colour as it is. Green and orange first go through Theme::readable()
  // with the control background, and a tint that is neither secondary nor green ends up orange.
  const QColor tint =
      line.tint == VaultTint::secondary
          ? Theme::color(ColorRole::secondaryText)
          : Theme::readable(
                Theme::color(line.tint == VaultTint::green ? ColorRole::green : ColorRole::orange),
                Theme::color(ColorRole::controlBackground));
  symbol->setPixmap(Symbols::icon(line.symbol, tint).pixmap(14, 14));
  text->setText(qText(line.text));
}

}  // namespace

SecurityPane::SecurityPane(AppContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("securityPane"));
  // The shell is dereferenced unchecked, so it must be set in the context before this pane is
  // built.
  ShellManagers& shell = *context.shell;
  VaultFeature* feature = shell.vaultFeature;
  // Without a shared feature the pane makes one from the same defaults and keeps it in a member,
  // since the model is handed the object behind this pointer.
  if (!feature) {
    ownFeature_ = std::make_unique<VaultFeature>(context.defaults);
    feature = ownFeature_.get();
  }
  // The broker may be null, so both callbacks test it and then do nothing. The vault is a member
  // of the shell, so its address needs no test. The lambdas hold plain pointers, so both objects
  // have to outlive any call the model makes.
  VaultBrokerController* broker = shell.broker;
  VaultManager* vault = &shell.vault;
  // The callbacks are told apart by position only: start, stop, load. They have the same shape, so
  // swapping two would still compile.
  model_ = std::make_unique<SecurityPaneModel>(
      context.defaults, SecurityPaneModel::VaultSwitch{*feature,
                                                       [broker] {
                                                         if (broker) broker->start();
                                                       },
                                                       [broker] {
                                                         if (broker) broker->stop();
                                                       },
                                                       [vault] { vault->load(); }});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new SettingsForm(this);
  layout->addWidget(form);

  auto* vaultSection = form->addSection(qText(SecurityPaneModel::vaultHeader),
                                        qText(SecurityPaneModel::vaultFooter));
  enable_ = new QCheckBox(qText(SecurityPaneModel::enableTitle));
  enable_->setObjectName(QStringLiteral("enableVaultSwitch"));
  connect(enable_, &QCheckBox::toggled, this, [this](bool on) { model_->setVaultEnabled(on); });
  vaultSection->addRow(enable_);
  // Symbol and tint are only starting values with an empty text; the refresh() at the end of the
  // constructor replaces them.
  auto* vaultLine = vaultSection->addStatusLine(
      SecurityPaneModel::vaultOnLine.symbol, VaultTint::green, {}, QStringLiteral("vaultStatus"));
  // The labels are found by object name: the one passed to addStatusLine() and the same with
  // "Symbol" added. findChild() gives null when nothing matches, and showSecurityStatus() uses
  // both pointers unchecked, so the names must stay in step.
  vaultStatus_ = vaultLine->findChild<QLabel*>(QStringLiteral("vaultStatus"));
  vaultStatusSymbol_ = vaultLine->findChild<QLabel*>(QStringLiteral("vaultStatusSymbol"));

  approval_ = form->addSection(qText(SecurityPaneModel::approvalHeader),
                               qText(SecurityPaneModel::approvalFooter));
  approval_->setObjectName(QStringLiteral("approvalSection"));
  remember_ = new QComboBox();
  remember_->setObjectName(QStringLiteral("rememberPicker"));
  // Entries are added in the order of rememberItems(), because both the handler below and
  // refresh() treat the box's index as a position in that list.
  for (const auto value : SecurityPaneModel::rememberItems())
    remember_->addItem(qText(label(value)));
  connect(remember_, &QComboBox::activated, this, [this](int index) {
    const auto items = SecurityPaneModel::rememberItems();
    if (index >= 0 && std::size_t(index) < items.size()) {
      model_->setRemember(items[std::size_t(index)]);
    }
  });
  approval_->addLabeledRow(qText(SecurityPaneModel::rememberTitle), remember_);

  unverified_ = form->addSection();
  unverified_->setObjectName(QStringLiteral("unverifiedSection"));
  allowUnverified_ = new QCheckBox(qText(SecurityPaneModel::allowUnverifiedTitle));
  allowUnverified_->setObjectName(QStringLiteral("allowUnverifiedSwitch"));
  connect(allowUnverified_, &QCheckBox::toggled, this,
          [this](bool on) { model_->setAllowUnverified(on); });
  unverified_->addRow(allowUnverified_);
  auto* unverifiedLine =
      unverified_->addStatusLine(SecurityPaneModel::strictLine.symbol, VaultTint::green, {},
                                 QStringLiteral("unverifiedStatus"));
  unverifiedStatus_ = unverifiedLine->findChild<QLabel*>(QStringLiteral("unverifiedStatus"));
  unverifiedStatusSymbol_ =
      unverifiedLine->findChild<QLabel*>(QStringLiteral("unverifiedStatusSymbol"));
  form->finish();

  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer captures `this` and is withdrawn while model_ is still alive.
SecurityPane::~SecurityPane() { model_->removeObserver(token_); }

void SecurityPane::refresh() {
  {
    // Keeps setChecked() from emitting toggled, which would call setVaultEnabled() merely because
    // the pane was redrawn.
    const QSignalBlocker blocker(enable_);
    enable_->setChecked(model_->vaultEnabled());
  }
  showSecurityStatus(vaultStatusSymbol_, vaultStatus_, model_->vaultStatus());
  // A count of 1 leaves just the vault section. The other two are hidden, not removed, and their
  // controls are still updated below, so they are current when they appear again.
  const bool more = model_->sectionCount() > 1;
  approval_->setVisible(more);
  unverified_->setVisible(more);
  {
    const QSignalBlocker blocker(remember_);
    remember_->setCurrentIndex(int(model_->rememberIndex()));
  }
  // This blocker lasts to the end of the function, but it silences only the checkbox; the status
  // labels set after it are separate objects.
  const QSignalBlocker blocker(allowUnverified_);
  allowUnverified_->setChecked(model_->allowUnverified());
  showSecurityStatus(unverifiedStatusSymbol_, unverifiedStatus_, model_->unverifiedStatus());
}

}  // namespace varno
