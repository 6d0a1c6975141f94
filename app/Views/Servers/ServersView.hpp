#pragma once

#include <QWidget>
#include <functional>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"
#include "ViewModels/Servers/ServersListModel.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "Views/Components/IslandClearance.hpp"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace varno {

class ImageCache;
class OverlayHost;
class MCPServerManager;
class SelectableSectionView;
class ServerCatalog;

// The Servers section: the servers of the chosen namespace as rows or cards (the window's view
// mode), the selection written into the window's AppModel, the context menu on each; while the
// section's search text holds more than spaces and tabs, the ranked tools of all servers
// instead. While shown it has the registry catalog refreshed whenever the server names change.
class ServersView final : public QWidget, public IslandClearance {
 public:
  ServersView(MCPServerManager& servers, ServerCatalog& catalog, ObservableUserDefaults& defaults,
              AppModel& model, ImageCache* imageCache, QWidget* parent = nullptr);
  ~ServersView() override;

  ServersListModel& listModel() { return list_; }
  ServerItemModel& itemModel() { return items_; }
  // Where a row's or card's switch shows what switching on an agent's server lets run.
  void setOverlay(std::function<OverlayHost*()> overlay);
  SelectableSectionView* section() const { return section_; }
  QWidget* searchPage() const { return searchPage_; }
  bool isSearching() const;
  void refresh();
  // Room under the ranked tools for the island over them; the list keeps its own.
  void setIslandClearance(int room) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeRow(const std::string& id);
  QWidget* makeCard(const std::string& id, bool selected, std::function<void()> select);
  void showMenu(const MCPServer& server, QPoint globalPosition);
  void refreshList();
  void refreshSearch();
  std::optional<MCPServer> listed(const std::string& id) const;

  MCPServerManager& servers_;
  ServerCatalog& catalog_;
  ObservableUserDefaults& defaults_;
  AppModel& model_;
  ImageCache* imageCache_;
  ServersListModel list_;
  ServerItemModel items_;
  std::vector<MCPServer> visible_;
  ObserverList::Token listToken_;
  ObserverList::Token catalogToken_;
  ObserverList::Token namespaceToken_;
  AppModel::Token modelToken_;
  QStackedWidget* stack_;
  // The line that says how many servers the chosen namespace hides, with "Show All".
  QWidget* hiddenBar_;
  QLabel* hiddenLine_;
  SelectableSectionView* section_;
  QWidget* searchPage_;
  QVBoxLayout* searchColumn_;
  QLabel* searchQuery_;
  QVBoxLayout* results_;
};

}  // namespace varno
