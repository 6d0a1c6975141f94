#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ViewModels/Account/AccountPanelModel.hpp"
#include "ViewModels/Components/IslandRoom.hpp"
#include "ViewModels/Island/CommandIslandModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/InspectorColumnWidth.hpp"
#include "ViewModels/Shell/InspectorRouting.hpp"
#include "ViewModels/Shell/RefreshAll.hpp"
#include "ViewModels/Shell/SelectionByName.hpp"
#include "ViewModels/Shell/SidebarModel.hpp"
#include "ViewModels/Shell/ToolbarModel.hpp"
#include "Views/Components/FolderPicker.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class AccountPill;
class AccountQuickPanel;
class CommandIsland;
class FocusRing;
class InspectorIsland;
class SidebarView;
class ToolbarView;

// The main window's content once onboarding is done: the sidebar of sections with a slot at its
// foot; the detail column with the toolbar row on top, the current section's screen, the
// resizable inspector column on the right (for sections that have one, while it is open) and
// the floating command island along the bottom, kept clear of the inspector. It owns the
// window's AppModel and the models of its toolbar, inspector column and refresh-all. Each time
// it appears it takes the saved inspector width, cleans the trash by its retention period and
// starts the vault broker (which listens only while the vault is on).
// The account pill at the sidebar's foot opens the account's quick panel as a popover.
class MainWindowView final : public QWidget {
 public:
  MainWindowView(AppContext& context, QWidget* parent = nullptr);
  ~MainWindowView() override;

  AppModel& appModel() { return model_; }
  ToolbarModel& toolbarModel() { return toolbarModel_; }
  InspectorRouting& inspectorRouting() { return routing_; }
  InspectorColumnWidth& inspectorWidth() { return width_; }
  RefreshAll& refreshAll() { return refresh_; }
  SidebarView* sidebar() const { return sidebar_; }
  ToolbarView* toolbar() const { return toolbar_; }
  QWidget* sidebarFootSlot() const;
  // The screen of a section; none until one is set.
  QWidget* sectionView(AppSection section) const;
  void setSectionView(AppSection section, QWidget* view);
  // The inspector column (its padding included), its card, and the command island's holder.
  QWidget* inspectorSlot() const { return inspector_; }
  InspectorIsland* inspectorIsland() const { return island_; }
  QWidget* islandSlot() const { return commandIsland_; }
  CommandIslandModel& commandIslandModel() { return islandModel_; }
  CommandIsland* commandIsland() const { return commandIslandView_; }
  AccountPanelModel& accountPanelModel() { return accountModel_; }
  AccountPill* accountPill() const { return accountPill_; }
  // An inspector the column keeps: `make` builds it for the first item of its kind, `show`
  // hands it each later one (a reload's new id, another selection). While another kind shows
  // it waits hidden, so its state and the work it started are not cut short by a click.
  struct KeptInspector {
    std::function<QWidget*(const InspectorRoute& route)> make;
    std::function<void(QWidget* inspector, const InspectorRoute& route)> show;
    // Told when the column stops showing it (another kind, an empty state); may be empty.
    std::function<void(QWidget* inspector)> leave;
    QPointer<QWidget> widget;
  };
  void setInspector(InspectorRoute::Kind kind, KeptInspector inspector);
  // An inspector built anew for each item of its kind shown, and let go when it leaves.
  void setFreshInspector(InspectorRoute::Kind kind,
                         std::function<QWidget*(const InspectorRoute& route)> make);
  // Takes the shown item of `kind` out of the selection: an inspector's delete, which a kept
  // inspector may run for an item it was handed after it was made.
  std::function<void()> removesShown(InspectorRoute::Kind kind);
  // Where sheets and popovers show (none until the application window hands its own).
  OverlayHost* overlayHost() const { return overlay_.data(); }
  // The window's services and the shared managers it observes and drives.
  AppContext& context() const { return context_; }
  ShellManagers& shell() const;
  // The folder chooser of the window (the context's, else the desktop's dialog).
  std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request);
  // Where sheets and the wiring popover show; the application window hands its own.
  void setOverlayHost(OverlayHost* overlay);
  // How the quick panel's "Settings…" opens the settings window.
  void setOpenSettings(std::function<void()> openSettings) {
    openSettings_ = std::move(openSettings);
  }
  // Opens the account's quick panel under (or over) the pill, or closes it when open.
  void toggleAccountPanel();
  bool accountPanelOpen() const { return sheet_ == Sheet::accountPanel; }

  void refresh();
  // An alert with one "OK" over the window, named `name` (none until the window has its
  // overlay): a notice, which waits for what is shown to close (OverlayHost::presentNotice).
  void showAlert(const QString& title, const std::string& message, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double detailWidth() const;
  void layoutInspector();
  void layoutIsland();
  // Slides the inspector column in from the trailing edge, or out, with the island following.
  void revealInspector(bool shown);
  // The section screen that comes on fades in.
  void fadeIn(QWidget* view);
  void refreshInspectorContent();
  void refreshSheets();
  void refreshPopover();
  // Puts the focus ring on `now` when it is a control of the chrome, else takes it away.
  void focusChanged(QWidget* now);
  // Shows why a delete of a server, skill or rule kept the item.
  void showDeleteFailure(const std::string& message);
  CommandIslandModel::Sources islandSources();

  AppContext& context_;
  AppModel model_;
  SidebarModel sidebarModel_;
  InspectorColumnWidth width_;
  RefreshAll refresh_;
  ToolbarModel toolbarModel_;
  // Before the routing: the selected server follows its name across a reload before the
  // inspector looks for it.
  std::unique_ptr<SelectionByName> serverSelection_;
  // Likewise the selected rule by its file name, so a saved rule stays in the inspector.
  std::unique_ptr<SelectionByName> ruleSelection_;
  InspectorRouting routing_;
  FileDialogFolderPicker folderPicker_;
  CommandIslandModel islandModel_;
  AccountPanelModel accountModel_;
  ObserverList::Token wiringToken_ = 0;
  ObserverList::Token serverDeleteToken_ = 0;
  ObserverList::Token skillDeleteToken_ = 0;
  ObserverList::Token ruleDeleteToken_ = 0;
  std::function<void()> openSettings_;
  AppModel::Token modelToken_;
  ObserverList::Token routingToken_;
  ObserverList::Token toolbarToken_;
  QWidget* split_ = nullptr;
  SidebarView* sidebar_ = nullptr;
  QWidget* detail_ = nullptr;
  ToolbarView* toolbar_ = nullptr;
  QWidget* body_ = nullptr;
  QStackedWidget* sections_ = nullptr;
  QWidget* noSection_ = nullptr;
  QWidget* inspector_ = nullptr;
  InspectorIsland* island_ = nullptr;
  QWidget* inspectorHolder_ = nullptr;
  QPointer<QWidget> inspectorContent_;
  QWidget* commandIsland_ = nullptr;
  CommandIsland* commandIslandView_ = nullptr;
  // The room the island takes now, which every surface scrolling under it keeps free.
  int islandRoom_ = IslandRoom::below(std::nullopt);
  AccountPill* accountPill_ = nullptr;
  // The focus mark of the window's chrome (the toolbar, the command island, the account pill),
  // whose controls draw none of their own; the section's screen and the inspector draw theirs.
  FocusRing* focusRing_ = nullptr;
  QMetaObject::Connection focusConnection_;
  QPointer<AccountQuickPanel> accountPanel_;
  std::map<AppSection, QWidget*> sectionViews_;
  std::optional<InspectorRoute> shownRoute_;
  std::map<InspectorRoute::Kind, KeptInspector> keptInspectors_;
  std::map<InspectorRoute::Kind, std::function<QWidget*(const InspectorRoute&)>> freshInspectors_;
  // Last but the widgets: each section's models outlive its screen, which goes with split_.
  std::vector<std::unique_ptr<SectionInstaller>> installers_;
  // How far the inspector column is in: 0 out of the window, 1 fully in (in between while it
  // slides).
  double inspectorReveal_ = 0;
  bool inspectorShown_ = false;
  QPointer<OverlayHost> overlay_;
  // Which sheet the overlay shows for this window, if any.
  enum class Sheet { none, addServer, addSecret, wiringPopover, accountPanel };
  Sheet sheet_ = Sheet::none;
};

}  // namespace varno
