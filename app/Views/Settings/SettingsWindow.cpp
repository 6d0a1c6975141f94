#include "Views/Settings/SettingsWindow.hpp"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "Managers/Vault/VaultKeychain.hpp"
#include "ViewModels/Settings/AccentChoice.hpp"
#include "ViewModels/Settings/GeneralPaneModel.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Settings/AboutPane.hpp"
#include "Views/Settings/AdvancedPane.hpp"
#include "Views/Settings/GeneralPane.hpp"
#include "Views/Settings/SecurityPane.hpp"
#include "Views/Settings/UninstallSection.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Shell/WindowList.hpp"
#include "Views/Sync/SyncPane.hpp"

namespace varno {
namespace {

QString settingsTabObjectName(SettingsTab tab) {
  return QStringLiteral("settingsTab.") + qText(title(tab)).toLower();
}

// The removal of routing reads the application's own vault to give the secrets back, and tells
// first which of them it holds.
RecoverySectionModel::Actions recoveryActions(AppContext& context) {
  if (!context.shell) return RecoverySectionModel::liveActions();
  const VaultKeychain* keychain = &context.shell->keychain;
  return RecoverySectionModel::liveActions(
      [keychain](const std::string& name) {
        return keychain->value(name, VaultKeychain::Sync::any);
      },
      [keychain](const std::string& name) { return keychain->exists(name); });
}

}  // namespace

SettingsWindow::SettingsWindow(AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Settings"));
  setMinimumSize(minimumWidth, minimumHeight);
  resize(initialWidth, initialHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  overlay_ = new OverlayHost(this);
  rebuildContent();
  WindowList::add(this);
  // Closed from the keyboard as every desktop settings window is: Escape and Ctrl+W. Escape
  // closes a sheet first.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    const bool escape = keys == QKeySequence(Qt::Key_Escape);
    connect(shortcut, &QShortcut::activated, this, [this, escape] {
      if (OverlayHost* top = escape ? topOverlay() : nullptr) {
        top->dismiss();
      } else {
        close();
      }
    });
  }
  // The look changes for the whole application; this window's widgets keep the colours they
  // were built with until they are built again.
  appearanceToken_ =
      context_.defaults.addObserver(GeneralPaneModel::appearanceKey, [this] { scheduleRebuild(); });
  accentToken_ = context_.defaults.addObserver(accentColorNameKey, [this] { scheduleRebuild(); });
}

SettingsWindow::~SettingsWindow() {
  context_.defaults.removeObserver(appearanceToken_);
  context_.defaults.removeObserver(accentToken_);
}

OverlayHost* SettingsWindow::topOverlay() const {
  // A sheet stacked over another (Import over Backup) has a host of its own, raised over the
  // first when it showed: the last host among the children is the one on top.
  const QObjectList children = this->children();
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if (auto* host = dynamic_cast<OverlayHost*>(*child); host && host->isPresenting()) return host;
  }
  return nullptr;
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  // A sheet belongs to this visit of the window: it closes with it, and the window, which a tall
  // sheet grew, opens again at its own size. A sheet stacked over another (Import over Backup)
  // has a host of its own, made later: the top one closes first.
  const QObjectList children = this->children();
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if (auto* host = dynamic_cast<OverlayHost*>(*child)) host->dismiss();
  }
  QWidget::closeEvent(event);
}

SettingsTab SettingsWindow::currentTab() const {
  const int index = tabs_ ? tabs_->currentIndex() : 0;
  return allSettingsTabs.at(std::size_t(std::max(index, 0)));
}

void SettingsWindow::showTab(SettingsTab tab) { tabs_->setCurrentIndex(int(tab)); }

void SettingsWindow::setPaneMaker(SettingsTab tab, MakePane make) {
  paneMakers_.at(std::size_t(tab)) = std::move(make);
  rebuildContent();
}

void SettingsWindow::setSendFeedback(std::function<void(OverlayHost& host)> send) {
  sendFeedback_ = std::move(send);
}

void SettingsWindow::setUninstallSection(std::function<QWidget*(AppContext& context)> make) {
  uninstallSection_ = std::move(make);
  rebuildContent();
}

void SettingsWindow::scheduleRebuild() {
  // The change may come from a click inside the pane being replaced: rebuild once it is over.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // A sheet shown (the look changed from the main window) may hold what the user is typing: the
  // new content waits for it to close.
  QMetaObject::invokeMethod(
      this, [this] { overlay_->whenFree([this] { rebuildContent(); }); }, Qt::QueuedConnection);
}

void SettingsWindow::rebuildContent() {
  rebuildPending_ = false;
  const SettingsTab shown = currentTab();
  // What the overlay shows belongs to the old content.
  overlay_->dismiss();
  QTabWidget* old = tabs_;
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setDocumentMode(true);
  tabs_->setUsesScrollButtons(false);
  for (const auto tab : allSettingsTabs) {
    QWidget* pane = makePane(tab);
    tabs_->addTab(pane, qText(title(tab)));
  }
  tabs_->setCurrentIndex(int(shown));
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { refreshTabIcons(); });
  refreshTabIcons();
  if (old) {
    // The layout hands back the old item, which is ours to delete with the old tabs.
    delete layout()->replaceWidget(old, tabs_);
    delete old;
  } else {
    layout()->addWidget(tabs_);
  }
  overlay_->raise();
}

void SettingsWindow::refreshTabIcons() {
  // The shown tab's symbol takes the accent, as the window's tint.
  for (const auto tab : allSettingsTabs) {
    const bool current = tabs_->currentIndex() == int(tab);
    tabs_->setTabIcon(int(tab), Symbols::icon(symbol(tab), current ? ColorRole::accent
                                                                   : ColorRole::secondaryText));
  }
}

QWidget* SettingsWindow::makePane(SettingsTab tab) {
  QWidget* pane = nullptr;
  if (const auto& make = paneMakers_.at(std::size_t(tab))) pane = make(context_, *this);
  if (!pane) {
    switch (tab) {
      case SettingsTab::general:
        pane = new GeneralPane(context_);
        break;
      case SettingsTab::sync:
        pane = new SyncPane(context_, *overlay_, recoveryActions(context_));
        break;
      case SettingsTab::security:
        pane = new SecurityPane(context_);
        break;
      case SettingsTab::advanced:
        pane = new AdvancedPane(
            context_, uninstallSection_ ? uninstallSection_ : [this](AppContext& context) {
              return makeUninstallSection(context);
            });
        break;
      case SettingsTab::about:
        pane = new AboutPane(context_, [this] { sendFeedback(); });
        break;
    }
  }
  pane->setProperty("settingsTab", settingsTabObjectName(tab));
  return pane;
}

QWidget* SettingsWindow::makeUninstallSection(AppContext& context) {
  if (!context.makeUninstall) return nullptr;
  return new UninstallSection(context.makeUninstall, *overlay_);
}

void SettingsWindow::sendFeedback() {
  if (sendFeedback_) {
    sendFeedback_(*overlay_);
    return;
  }
  if (FeedbackPresenter::present(*overlay_, context_)) return;
  // Without a feedback service there is no form to show: say so instead.
  const auto help = FeedbackPresenter::entry(context_).help;
  const QString message =
      help.empty() ? QStringLiteral("No feedback service is configured.") : qText(help);
  overlay_->present([&message](OverlayHost::Dismiss close) {
    auto* sheet = new AlertSheet(QStringLiteral("Send Feedback"), message,
                                 {{QStringLiteral("Close"), QStringLiteral("closeSheet"), close}});
    sheet->setObjectName(QStringLiteral("feedbackSheet"));
    return sheet;
  });
}

}  // namespace varno
