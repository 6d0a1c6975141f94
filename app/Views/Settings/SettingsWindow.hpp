#pragma once

#include <QTabWidget>
#include <QWidget>
#include <array>
#include <functional>

#include "ViewModels/Settings/SettingsTab.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

class OverlayHost;

// The settings window: its own top-level window, as on every desktop, with the tabs General,
// Sync, Security, Advanced and About, and its own overlay host for the sheets its panes open.
// Its content is built again in the new look after an appearance or accent change, on the same
// tab.
class SettingsWindow final : public QWidget {
 public:
  static constexpr int minimumWidth = 480;
  static constexpr int minimumHeight = 400;
  static constexpr int initialWidth = 520;
  static constexpr int initialHeight = 480;

  // Makes one tab's content; the window makes each tab's own unless one is set.
  using MakePane = std::function<QWidget*(AppContext& context, SettingsWindow& window)>;

  explicit SettingsWindow(AppContext& context, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  SettingsTab currentTab() const;
  void showTab(SettingsTab tab);
  QTabWidget* tabs() const { return tabs_; }
  OverlayHost* overlayHost() const { return overlay_; }

  // Replaces the content of a tab (the sync pane, say), and builds the window's content again.
  void setPaneMaker(SettingsTab tab, MakePane make);
  // What "Send Feedback…" in the About tab does instead of opening the feedback form over this
  // window's overlay host (or, without a feedback service, a sheet saying it is not available).
  void setSendFeedback(std::function<void(OverlayHost& host)> send);
  // The uninstall section of the Advanced tab; by default the section over a coordinator from
  // the context's `makeUninstall`, or a titled placeholder without one.
  void setUninstallSection(std::function<QWidget*(AppContext& context)> make);

  // Builds the tabs again in the current look, keeping the tab shown.
  void rebuildContent();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* makePane(SettingsTab tab);
  QWidget* makeUninstallSection(AppContext& context);
  void sendFeedback();
  void refreshTabIcons();
  void scheduleRebuild();
  // The host of the sheet on top, when one shows: Escape closes that one first.
  OverlayHost* topOverlay() const;

  AppContext& context_;
  QTabWidget* tabs_ = nullptr;
  OverlayHost* overlay_;
  std::array<MakePane, 5> paneMakers_{};
  std::function<void(OverlayHost&)> sendFeedback_;
  std::function<QWidget*(AppContext&)> uninstallSection_;
  ObserverList::Token appearanceToken_ = 0;
  ObserverList::Token accentToken_ = 0;
  bool rebuildPending_ = false;
};

}  // namespace varno
