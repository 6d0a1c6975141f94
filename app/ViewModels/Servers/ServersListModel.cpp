/*
 * Decides which servers the section lists, ranks tools for its search and carries out the context
 * menu. Manager changes arrive in listChanged, which may start a catalog refresh and then notifies
 * this model's own observers. The chosen namespace is read from the user defaults on each query,
 * so the visible list, the hidden count and the selection check work from the same stored value.
 * Edits go to the manager, and the selection lives in the AppModel.
 */
#include "ViewModels/Servers/ServersListModel.hpp"

#include <cmath>
#include <set>

#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"

namespace varno {

ServersListModel::ServersListModel(MCPServerManager& manager, UserDefaults& defaults,
                                   AppModel& model, CatalogRefresh catalogRefresh)
    : manager_(manager),
      defaults_(defaults),
      model_(model),
      catalogRefresh_(std::move(catalogRefresh)) {
  if (!catalogRefresh_) {
    catalogRefresh_ = [](const std::vector<MCPServer>& servers, bool listIsComplete) {
      ServerCatalog::shared().refresh(servers, listIsComplete);
    };
  }
  // The callback holds a raw pointer to this model, so the destructor has to remove it by the same
  // token.
  managerToken_ = manager_.addObserver([this] { listChanged(); });
}

ServersListModel::~ServersListModel() { manager_.removeObserver(managerToken_); }

std::vector<std::string> ServersListModel::serverNames() const {
  std::vector<std::string> names;
  for (const auto& server : manager_.servers()) names.push_back(server.name);
  return names;
}

// Refreshes on every showing, even with unchanged names, since listChanged starts no refresh while
// the section is hidden. Recording the names first gives later changes something to compare
// against.
void ServersListModel::sectionShown() {
  shown_ = true;
  refreshedNames_ = serverNames();
  catalogRefresh_(manager_.servers(), manager_.lastLoadSucceeded());
}

void ServersListModel::listChanged() {
  if (shown_) {
    auto names = serverNames();
    // Names are compared in list order, so a reorder also refreshes, while a changed exposure or
    // active flag does not. Observers are notified below in either case.
    if (names != refreshedNames_) {
      refreshedNames_ = std::move(names);
      catalogRefresh_(manager_.servers(), manager_.lastLoadSucceeded());
    }
  }
  observers_.notify();
}

std::vector<MCPServer> ServersListModel::visibleServers() const {
  const std::string selected = defaults_.string(selectedNamespaceKey).value_or("");
  if (selected.empty()) return manager_.servers();
  // A known namespace with no members yields an empty list, whereas an unknown name falls through
  // to all servers. Walking the server list rather than the members keeps its order and skips
  // members that match no server.
  for (const auto& group : manager_.namespaces()) {
    if (group.name != selected) continue;
    const std::set<std::string> members(group.servers.begin(), group.servers.end());
    std::vector<MCPServer> result;
    for (const auto& server : manager_.servers()) {
      if (members.contains(server.name)) result.push_back(server);
    }
    return result;
  }
  return manager_.servers();
}

std::optional<std::string> ServersListModel::hiddenByNamespaceText() const {
  const std::string selected = defaults_.string(selectedNamespaceKey).value_or("");
  if (selected.empty()) return std::nullopt;
  // With 5 servers of which 3 are visible, the text starts "2 servers hidden"; with 4 visible it
  // starts "1 server hidden".
  const std::size_t shown = visibleServers().size();
  const std::size_t all = manager_.servers().size();
  if (shown >= all) return std::nullopt;  // also a namespace no longer known: all are shown
  const std::size_t hidden = all - shown;
  return std::to_string(hidden) + (hidden == 1 ? " server" : " servers") +
         " hidden by the namespace \u201c" + selected + "\u201d";
}

// An empty string is what visibleServers reads as no namespace. observers_ is not notified from
// here.
void ServersListModel::showAllNamespaces() { defaults_.setString(selectedNamespaceKey, ""); }

void ServersListModel::dropHiddenSelection() {
  const auto& selected = model_.selectedServerID();
  if (!selected) return;
  // Two passes tell a hidden server from a deleted one: a visible match keeps the selection, and
  // only an id found in the full list but not in the visible one is cleared.
  for (const auto& server : visibleServers()) {
    if (server.id == *selected) return;
  }
  // A selection whose server is gone altogether is left to the inspector's own empty state.
  for (const auto& server : manager_.servers()) {
    if (server.id == *selected) {
      model_.setSelectedServerID(std::nullopt);
      return;
    }
  }
}

// Walks the whole tool cache on each call, so asking for every row costs servers times tools.
std::int64_t ServersListModel::toolCount(const MCPServer& server) const {
  std::int64_t count = 0;
  for (const auto& tool : manager_.allTools()) {
    if (tool.serverName == server.name) ++count;
  }
  return count;
}

// Only spaces and tabs count as blank: " \t" is no search, but a lone newline is.
bool ServersListModel::isSearching(std::string_view searchText) {
  return searchText.find_first_not_of(" \t") != std::string_view::npos;
}

std::string ServersListModel::quotedSearch(std::string_view searchText) {
  return "\u201c" + std::string(searchText) + "\u201d";
}

namespace {

// Whether a tool shares a word or a synonym cluster with the query, as the index's postings
// see it (its name, description and server name).
bool serversListSharesWithQuery(const IndexableTool& tool, const std::set<std::string>& words,
                                const std::set<std::string>& clusters) {
  // The spaces keep the last word of one field from joining the first of the next. The query goes
  // through the same tokenizer, so words compare in the same form.
  const auto toolWords =
      SemanticIndexSimulator::tokenize(tool.name + " " + tool.description + " " + tool.serverName);
  for (const auto& word : toolWords) {
    if (words.contains(word)) return true;
  }
  for (const auto& cluster : SemanticIndexSimulator::expandToClusters(toolWords)) {
    if (clusters.contains(cluster)) return true;
  }
  return false;
}

}  // namespace

// Rows keep the order the index returns. The filter runs after the limit, so a dropped result is
// not replaced and fewer than rankedLimit rows can come back.
std::vector<ServersListModel::RankedTool> ServersListModel::rankedResults(
    std::string_view searchText) {
  simulator_.loadTools(manager_.allTools());
  const auto queryWords = SemanticIndexSimulator::tokenize(searchText);
  const std::set<std::string> words(queryWords.begin(), queryWords.end());
  const auto clusters = SemanticIndexSimulator::expandToClusters(queryWords);
  std::vector<RankedTool> rows;
  for (const auto& result : simulator_.search(searchText, rankedLimit)) {
    // The index scores the whole catalogue when no entry shares anything with the query (the
    // router's search wants an answer at any price); here such a search finds nothing. A query
    // without words keeps the index's catalogue head.
    if (!words.empty() && !serversListSharesWithQuery(result.tool, words, clusters)) continue;
    rows.push_back({result.tool.id, result.tool.name, result.tool.serverName,
                    percentText(result.confidence)});
  }
  return rows;
}

// 0.125 becomes 12.5 and then "13%"; 0.004 becomes "0%". Nothing is clamped, so a confidence above
// 1 shows more than 100%.
std::string ServersListModel::percentText(double confidence) {
  // std::round rounds halves away from zero.
  return std::to_string(static_cast<long long>(std::round(confidence * 100))) + "%";
}

// The exposure title names the state the action leads to, so its test must stay the same as the
// one in toggleExposure.
std::vector<ServersListModel::MenuItem> ServersListModel::menu(const MCPServer& server) {
  const bool direct = server.exposure == "direct";
  return {
      {MenuAction::refreshTools, "Refresh tools", "arrow.clockwise"},
      {MenuAction::toggleExposure, direct ? "Make routed" : "Make direct",
       "arrow.left.arrow.right"},
      {MenuAction::remove, "Remove", "trash", true, true},
  };
}

// The refresh action ignores the server and reloads the whole list. The switch has no default, so
// a new MenuAction without a case here would do nothing.
void ServersListModel::perform(MenuAction action, const MCPServer& server) {
  switch (action) {
    case MenuAction::refreshTools:
      reloadList();
      return;
    case MenuAction::toggleExposure:
      toggleExposure(server);
      return;
    case MenuAction::remove:
      remove(server);
      return;
  }
}

void ServersListModel::reloadList() { manager_.loadServers(); }

void ServersListModel::toggleExposure(const MCPServer& server) {
  MCPServer copy = server;
  copy.exposure = server.exposure == "direct" ? "routed" : "direct";
  manager_.updateServer(copy);
}

void ServersListModel::remove(const MCPServer& server) {
  // Cleared before the deletion, so the selection no longer names this server when deleteServer
  // runs. Another server's selection is left as it is.
  if (model_.selectedServerID() == server.id) model_.setSelectedServerID(std::nullopt);
  manager_.deleteServer(server.id);
}

}  // namespace varno
