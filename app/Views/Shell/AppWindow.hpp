#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <memory>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "ViewModels/Shell/RootModel.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

class LiveOnboardingServices;
class VaultFeature;
class MainWindowView;
class OnboardingFlow;
class OverlayHost;
class SettingsWindow;

// The one application window: the onboarding flow until onboarding is completed, the main
// window after it, in the same window. Carries the "Varno" menu (About, Check for Updates…,
// Settings…, Quit), the overlay host for sheets, and arms the screenshot mode whenever its
// content appears.
class AppWindow final : public QMainWindow {
 public:
  // The main window's size where the screen has room for it (OnboardingWindowFrames::app).
  static constexpr int initialWidth = 1180;
  static constexpr int initialHeight = 800;

  explicit AppWindow(AppContext& context, QWidget* parent = nullptr);
  ~AppWindow() override;

  RootModel& rootModel() { return rootModel_; }
  AppContext& context() { return context_; }
  // The main window's content, made the first time it is shown; null before.
  MainWindowView* mainView() const { return mainView_; }
  OverlayHost* overlayHost() const { return overlay_; }
  QAction* checkForUpdatesAction() const { return checkForUpdates_; }
  SettingsWindow* settingsWindow();

  // For the screenshot catalogue: show one content whatever the stored flags say.
  void showOnboardingContent();
  // The onboarding flow made anew over the given services (screens and tests use stand-ins).
  OnboardingFlow& showOnboardingContent(OnboardingModel::Services services);
  // The onboarding flow, made the first time onboarding is shown; null before.
  OnboardingFlow* onboardingFlow() const { return onboarding_; }
  MainWindowView& showMainContent();
  void openSettings();
  void showAbout();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildMenu();
  void refreshContent();
  void contentAppeared();
  void refreshUpdateCommand();
  void applyAppearance();
  void rebuildMainContent();
  MainWindowView* makeMainView();

  AppContext& context_;
  RootModel rootModel_;
  ObserverList::Token rootToken_;
  ObserverList::Token canCheckToken_ = 0;
  ObserverList::Token accentToken_;
  ObserverList::Token appearanceToken_;
  QStackedWidget* stack_;
  // What the flow works on in the application; made with the flow, kept as long as the window.
  std::unique_ptr<LiveOnboardingServices> liveOnboarding_;
  std::unique_ptr<VaultFeature> fallbackVault_;  // where the context has no vault switch
  OnboardingFlow* onboarding_ = nullptr;
  MainWindowView* mainView_ = nullptr;
  OverlayHost* overlay_;
  QAction* checkForUpdates_ = nullptr;
  QPointer<SettingsWindow> settings_;
  QWidget* shownContent_ = nullptr;
  bool rebuildPending_ = false;
};

}  // namespace varno
