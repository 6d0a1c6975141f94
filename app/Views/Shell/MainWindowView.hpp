#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "ViewModels/Activity/ActivityModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/InspectorColumnWidth.hpp"
#include "ViewModels/Shell/InspectorRouting.hpp"
#include "ViewModels/Shell/RefreshAll.hpp"
#include "ViewModels/Shell/SidebarModel.hpp"
#include "ViewModels/Shell/ToolbarModel.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

class InspectorIsland;
class SidebarView;
class ToolbarView;

// The main window's content once onboarding is done: the sidebar of sections with a slot at its
// foot; the detail column with the toolbar row on top, the current section's screen, the
// resizable inspector column on the right (for sections that have one, while it is open) and
// the floating command island along the bottom, kept clear of the inspector. It owns the
// window's AppModel and the models of its toolbar, inspector column and refresh-all. Each time
// it appears it takes the saved inspector width and cleans the trash by its retention period.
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
  // The screen of a section; a titled placeholder until one is set.
  QWidget* sectionView(AppSection section) const;
  void setSectionView(AppSection section, QWidget* view);
  // The inspector column (its padding included), its card, and the command island's holder.
  QWidget* inspectorSlot() const { return inspector_; }
  InspectorIsland* inspectorIsland() const { return island_; }
  QWidget* islandSlot() const { return commandIsland_; }
  // Where sheets and the wiring popover show; the application window hands its own.
  void setOverlayHost(OverlayHost* overlay) { overlay_ = overlay; }

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ShellManagers& shell() const;
  double detailWidth() const;
  void layoutInspector();
  void layoutIsland();
  void refreshInspectorContent();
  void refreshSheets();
  void refreshPopover();

  AppContext& context_;
  AppModel model_;
  SidebarModel sidebarModel_;
  InspectorColumnWidth width_;
  RefreshAll refresh_;
  ToolbarModel toolbarModel_;
  InspectorRouting routing_;
  ActivityModel activity_;
  AppModel::Token modelToken_;
  ObserverList::Token routingToken_;
  ObserverList::Token toolbarToken_;
  QWidget* split_ = nullptr;
  SidebarView* sidebar_ = nullptr;
  QWidget* detail_ = nullptr;
  ToolbarView* toolbar_ = nullptr;
  QWidget* body_ = nullptr;
  QStackedWidget* sections_ = nullptr;
  QWidget* inspector_ = nullptr;
  InspectorIsland* island_ = nullptr;
  QWidget* inspectorHolder_ = nullptr;
  QPointer<QWidget> inspectorContent_;
  QWidget* commandIsland_ = nullptr;
  std::map<AppSection, QWidget*> sectionViews_;
  std::optional<InspectorRoute> shownRoute_;
  QPointer<OverlayHost> overlay_;
  // Which sheet the overlay shows for this window, if any.
  enum class Sheet { none, addServer, addSecret, wiringPopover };
  Sheet sheet_ = Sheet::none;
};

}  // namespace varno
