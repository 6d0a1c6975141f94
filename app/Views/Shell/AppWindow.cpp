#include "Views/Shell/AppWindow.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QUrl>
#include <QVBoxLayout>

#include "Managers/Onboarding/LiveOnboardingServices.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/HandedSecrets.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "ViewModels/Settings/AccentChoice.hpp"
#include "ViewModels/Shell/UpdateCommand.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Onboarding/WindowMorph.hpp"
#include "Views/Settings/SettingsWindow.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Shell/WindowList.hpp"
#include "Views/Shell/WindowShot.hpp"

namespace varno {
namespace {

constexpr std::string_view kAppearanceKey = "AppearanceOverride";

// The window's two contents, of which only the one shown sets the window's size: the main
// window's minimum must not hold the compact onboarding window wider than its own.
class ShownPageStack final : public QStackedWidget {
 public:
  explicit ShownPageStack(QWidget* parent) : QStackedWidget(parent) {
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
  }

  QSize sizeHint() const override {
    const QWidget* page = currentWidget();
    return page ? page->sizeHint() : QStackedWidget::sizeHint();
  }

  QSize minimumSizeHint() const override {
    const QWidget* page = currentWidget();
    return page ? page->minimumSizeHint().expandedTo(page->minimumSize())
                : QStackedWidget::minimumSizeHint();
  }
};

}  // namespace

AppWindow::AppWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context), rootModel_(context.defaults) {
  setObjectName(QStringLiteral("appWindow"));
  setWindowTitle(QStringLiteral("Varno"));
  // The main window's size, bounded by the screen it opens on; the onboarding flow makes it
  // compact when it shows instead.
  WindowMorph::placeAsApp(this);
  WindowList::add(this);
  applyAppearance();

  // The overlay lies over the window's content, beside its stack of pages rather than in it: a
  // page the stack brings up later (the main window made after a notice was presented) never
  // covers it.
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("rootContent"));
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  stack_ = new ShownPageStack(content);
  stack_->setObjectName(QStringLiteral("rootStack"));
  contentLayout->addWidget(stack_);
  setCentralWidget(content);
  overlay_ = new OverlayHost(content);
  buildMenu();

  rootToken_ = rootModel_.addObserver([this] { refreshContent(); });
  accentToken_ = context_.defaults.addObserver(accentColorNameKey, [this] { applyAppearance(); });
  appearanceToken_ = context_.defaults.addObserver(kAppearanceKey, [this] { applyAppearance(); });
  if (auto* updater = context_.updater) {
    canCheckToken_ = updater->addCanCheckObserver([this] { refreshUpdateCommand(); });
    updater->setOnOutcome([this](const UpdaterController::Outcome& outcome) {
      // Each button with what it does, given how the alert closes.
      struct OutcomeButton {
        QString title;
        QString objectName;
        std::function<void(const OverlayHost::Dismiss&)> action;
        bool cancel = false;
      };
      std::vector<OutcomeButton> buttons;
      if (outcome.pageURL) {
        buttons.push_back({QStringLiteral("Open Download Page"), QStringLiteral("openDownloadPage"),
                           [url = *outcome.pageURL](const OverlayHost::Dismiss& dismiss) {
                             QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                             dismiss();
                           }});
        buttons.push_back({QStringLiteral("Later"), QStringLiteral("later"),
                           [](const OverlayHost::Dismiss& dismiss) { dismiss(); }, true});
      } else {
        buttons.push_back({QStringLiteral("OK"), QStringLiteral("ok"),
                           [](const OverlayHost::Dismiss& dismiss) { dismiss(); }});
      }
      // The outcome of a check may come while a sheet is open: it waits for the sheet.
      overlay_->presentNotice([title = qText(outcome.message), detail = qText(outcome.detail),
                               buttons = std::move(buttons)](OverlayHost::Dismiss dismiss) {
        std::vector<AlertSheet::Button> shown;
        for (const auto& button : buttons) {
          shown.push_back({button.title, button.objectName,
                           [action = button.action, dismiss] { action(dismiss); }, button.cancel});
        }
        return new AlertSheet(title, detail, std::move(shown));
      });
    });
  }
  refreshUpdateCommand();
  refreshContent();
}

AppWindow::~AppWindow() {
  rootModel_.removeObserver(rootToken_);
  context_.defaults.removeObserver(accentToken_);
  context_.defaults.removeObserver(appearanceToken_);
  if (auto* updater = context_.updater) {
    updater->removeCanCheckObserver(canCheckToken_);
    updater->setOnOutcome({});
  }
  delete settings_.data();
}

void AppWindow::buildMenu() {
  auto* menu = menuBar()->addMenu(QStringLiteral("Varno"));
  menu->setObjectName(QStringLiteral("varnoMenu"));
  // A disabled command says why in its tooltip.
  menu->setToolTipsVisible(true);
  auto* about = menu->addAction(QStringLiteral("About Varno"), this, [this] { showAbout(); });
  about->setObjectName(QStringLiteral("aboutAction"));
  checkForUpdates_ = menu->addAction(QStringLiteral("Check for Updates…"), this, [this] {
    if (context_.updater) context_.updater->checkForUpdates();
  });
  checkForUpdates_->setObjectName(QStringLiteral("checkForUpdatesAction"));
  menu->addSeparator();
  auto* settings = menu->addAction(QStringLiteral("Settings…"), this, [this] { openSettings(); });
  settings->setObjectName(QStringLiteral("settingsAction"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  menu->addSeparator();
  auto* quit = menu->addAction(QStringLiteral("Quit Varno"), qApp, &QApplication::quit);
  quit->setObjectName(QStringLiteral("quitAction"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  for (auto* action : {settings, quit}) action->setShortcutContext(Qt::ApplicationShortcut);
}

void AppWindow::refreshUpdateCommand() {
  const auto command = UpdateCommand::menu(context_.updater);
  checkForUpdates_->setEnabled(command.enabled);
  checkForUpdates_->setToolTip(qText(command.help));
}

void AppWindow::applyAppearance() {
  const auto appearance = context_.defaults.string(kAppearanceKey).value_or("system");
  const auto accent =
      context_.defaults.string(accentColorNameKey).value_or(std::string(defaultAccentColorName));
  Theme::apply(Theme::appearanceFor(appearance), accentChoiceForStoredName(accent));
  // Widgets keep the colours, icons and cards they were built with: the main content is built
  // again in the new look once the event that changed it is over (it may come from a click in
  // the content itself).
  if (mainView_ && !rebuildPending_) {
    rebuildPending_ = true;
    // What the overlay shows belongs to the old content, and may hold what the user is typing:
    // the new content waits for it to close. The account's panel, where the look is chosen,
    // holds nothing typed: it opens again over the new content.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (mainView_ && mainView_->accountPanelOpen()) {
            rebuildMainContent();
          } else {
            overlay_->whenFree([this] { rebuildMainContent(); });
          }
        },
        Qt::QueuedConnection);
  }
}

MainWindowView* AppWindow::makeMainView() {
  auto* view = new MainWindowView(context_, stack_);
  view->setOverlayHost(overlay_);
  view->setOpenSettings([this] { openSettings(); });
  return view;
}

void AppWindow::rebuildMainContent() {
  rebuildPending_ = false;
  MainWindowView* old = mainView_;
  if (!old) return;
  const bool panelOpen = old->accountPanelOpen();
  // The panel belongs to the old content.
  if (panelOpen) overlay_->dismiss();
  auto* fresh = makeMainView();
  fresh->appModel().takeNavigationFrom(old->appModel());
  stack_->insertWidget(stack_->indexOf(old), fresh);
  if (stack_->currentWidget() == old) stack_->setCurrentWidget(fresh);
  if (shownContent_ == old) shownContent_ = fresh;
  mainView_ = fresh;
  stack_->removeWidget(old);
  delete old;
  if (panelOpen) {
    // Reopened where the pill now is, once the new content has been laid out.
    QPointer<MainWindowView> view(fresh);
    QMetaObject::invokeMethod(
        this,
        [view] {
          if (view) view->toggleAccountPanel();
        },
        Qt::QueuedConnection);
  }
}

void AppWindow::refreshContent() {
  if (rootModel_.showsOnboarding()) {
    showOnboardingContent();
  } else {
    showMainContent();
  }
}

void AppWindow::showOnboardingContent() {
  if (!onboarding_) {
    // The flow over the live setup: the shared clients, skill library and rules injector, the
    // application's vault switch and broker.
    ShellManagers& shell = *context_.shell;
    VaultBrokerController* broker = shell.broker;
    if (!shell.vaultFeature) fallbackVault_ = std::make_unique<VaultFeature>(context_.defaults);
    liveOnboarding_ = std::make_unique<LiveOnboardingServices>(LiveOnboardingServices::Parts{
        homeFolder(), shell.agentRoot, shell.wiring, shell.skills, shell.rulesInjector,
        shell.vaultFeature ? *shell.vaultFeature : *fallbackVault_,
        [broker] {
          if (broker) broker->start();
        },
        shell.vault, shell.keychain, &shell.servers, handOverTo(broker)});
    showOnboardingContent(liveOnboarding_->services());
    return;
  }
  setMinimumSize(0, 0);
  stack_->setCurrentWidget(onboarding_);
  if (shownContent_ != onboarding_) {
    shownContent_ = onboarding_;
    if (isVisible()) contentAppeared();
  }
}

OnboardingFlow& AppWindow::showOnboardingContent(OnboardingModel::Services services) {
  OnboardingFlow* old = onboarding_;
  onboarding_ = new OnboardingFlow(
      std::move(services), context_, [this] { rootModel_.completeOnboarding(); }, stack_);
  stack_->addWidget(onboarding_);
  if (old) {
    if (shownContent_ == old) shownContent_ = nullptr;
    stack_->removeWidget(old);
    old->deleteLater();
  }
  setMinimumSize(0, 0);
  stack_->setCurrentWidget(onboarding_);
  if (shownContent_ != onboarding_) {
    shownContent_ = onboarding_;
    if (isVisible()) contentAppeared();
  }
  return *onboarding_;
}

MainWindowView& AppWindow::showMainContent() {
  if (!mainView_) {
    mainView_ = makeMainView();
    stack_->addWidget(mainView_);
  }
  setMinimumSize(900, 560);
  stack_->setCurrentWidget(mainView_);
  if (shownContent_ != mainView_) {
    shownContent_ = mainView_;
    if (isVisible()) contentAppeared();
  }
  return *mainView_;
}

SettingsWindow* AppWindow::settingsWindow() {
  if (!settings_) settings_ = new SettingsWindow(context_);
  return settings_;
}

void AppWindow::openSettings() {
  // A popover (the account's quick panel) closes first, as the focus moves to the settings.
  if (overlay_->isPopover()) overlay_->dismiss();
  auto* settings = settingsWindow();
  // It opens centred over the main window, where the user's eyes are.
  if (!settings->isVisible()) {
    settings->move(frameGeometry().center() - settings->frameGeometry().center() +
                   settings->frameGeometry().topLeft());
  }
  settings->show();
  settings->raise();
  settings->activateWindow();
}

void AppWindow::showAbout() {
  const auto version = QString::fromUtf8(appVersion().data(), int(appVersion().size()));
  // Asked from the menu while a sheet may be open: it shows when the sheet closes.
  overlay_->presentNotice([version](OverlayHost::Dismiss dismiss) {
    return new AlertSheet(QStringLiteral("Varno"), QStringLiteral("Version %1").arg(version),
                          {{QStringLiteral("OK"), QStringLiteral("ok"), dismiss}});
  });
}

void AppWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) contentAppeared();
}

void AppWindow::contentAppeared() {
  if (const auto path = WindowShot::requestedPath()) WindowShot::captureKeyWindowAndExit(*path);
}

}  // namespace varno
