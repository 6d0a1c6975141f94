#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Models/MCPServer.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class MCPServerManager;

// The Servers section: the servers of the namespace stored under "SelectedNamespace" as rows or
// cards, each with its tool count and context menu; while the section's search text holds more
// than spaces and tabs, a ranked list of the cached tools of all servers instead. While the
// section shows, it asks the registry catalog to refresh the servers' metadata whenever the
// list of server names changes. Main thread only.
class ServersListModel {
 public:
  // Starts the catalog's refresh of these servers; `listIsComplete` is false while the server
  // list's last load failed.
  using CatalogRefresh =
      std::function<void(const std::vector<MCPServer>& servers, bool listIsComplete)>;

  struct RankedTool {
    std::string id;
    std::string name;
    std::string serverName;
    // "<n>%".
    std::string confidence;
  };

  enum class MenuAction { refreshTools, toggleExposure, remove };

  struct MenuItem {
    MenuAction action;
    std::string_view title;
    std::string_view symbol;
    bool isDestructive = false;
    // A divider stands before this item.
    bool dividerBefore = false;
  };

  static constexpr std::string_view selectedNamespaceKey = "SelectedNamespace";
  static constexpr std::string_view emptyTitle = "No Servers";
  static constexpr std::string_view emptySymbol = "server.rack";
  static constexpr std::string_view emptyDescription =
      "Add an MCP server with the + button to start routing tools.";
  static constexpr int gridMin = 260;
  static constexpr int gridMax = 380;
  static constexpr std::string_view searchSymbol = "sparkle.magnifyingglass";
  static constexpr std::string_view searchLead = "Searching across all tools for";
  static constexpr std::string_view rankedTitle = "Ranked tools";
  static constexpr std::string_view noMatches = "No matching tools.";
  static constexpr int rankedLimit = 8;

  // Without a catalog refresh, the application's shared catalog is asked.
  ServersListModel(MCPServerManager& manager, UserDefaults& defaults, AppModel& model,
                   CatalogRefresh catalogRefresh = {});
  ~ServersListModel();
  ServersListModel(const ServersListModel&) = delete;
  ServersListModel& operator=(const ServersListModel&) = delete;

  // Told after every change of the server list or its tools.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The section came into view: refreshes the catalog now and whenever the names change.
  void sectionShown();
  void sectionHidden() { shown_ = false; }

  // All servers without a namespace or with one no longer known, else that namespace's servers,
  // in the list's order.
  std::vector<MCPServer> visibleServers() const;
  // While a known namespace is chosen and leaves servers out: "1 server hidden by the namespace
  // “work”" ("<n> servers …"); else nothing. The list shows it with showAllTitle beside it.
  std::optional<std::string> hiddenByNamespaceText() const;
  static constexpr std::string_view showAllTitle = "Show All";
  // Back to every server: the namespace choice is cleared, as the island's "All" does.
  void showAllNamespaces();
  // A selected server the list does not show is deselected, so the inspector never shows a
  // server the chosen namespace hides. Call whenever the list or the namespace changed.
  void dropHiddenSelection();
  // How many of the cached tools belong to the server (by its exact name).
  std::int64_t toolCount(const MCPServer& server) const;

  // Whether the search replaces the list: the text has more than spaces and tabs.
  static bool isSearching(std::string_view searchText);
  // The header's quoted text, exactly as typed: “text”.
  static std::string quotedSearch(std::string_view searchText);
  // Up to eight tools best first; the index is refilled from the current tools each time.
  std::vector<RankedTool> rankedResults(std::string_view searchText);
  // The confidence as a whole percentage, halves away from zero.
  static std::string percentText(double confidence);

  // The context menu: "Refresh tools", "Make routed"/"Make direct", then "Remove".
  static std::vector<MenuItem> menu(const MCPServer& server);
  // "Refresh tools": re-reads the configuration and the cached schemas; connects to nothing.
  void reloadList();
  void toggleExposure(const MCPServer& server);
  // Clears the selection first when it is this server, then removes the server.
  void remove(const MCPServer& server);
  void perform(MenuAction action, const MCPServer& server);

 private:
  void listChanged();
  std::vector<std::string> serverNames() const;

  MCPServerManager& manager_;
  UserDefaults& defaults_;
  AppModel& model_;
  CatalogRefresh catalogRefresh_;
  SemanticIndexSimulator simulator_;
  bool shown_ = false;
  std::vector<std::string> refreshedNames_;
  ObserverList::Token managerToken_;
  ObserverList observers_;
};

}  // namespace varno
