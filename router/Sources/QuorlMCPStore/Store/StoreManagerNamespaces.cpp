/*
 * Keeps named groups of servers inside the router configuration and turns a group name into the
 * servers it stands for. Readers work on one snapshot from routerConfigSnapshot, which logs a
 * failed read instead of throwing, so an unreadable file can look like a store without groups.
 * Edits run as callbacks of updateRouterConfig, which locks, validates and writes; a callback
 * returning false leaves the file alone.
 */
#include <algorithm>

#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreManagerError.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::vector<StoreManager::NamespaceInfo> StoreManager::listNamespaces() const {
  const auto snapshot = routerConfigSnapshot(*this);
  const RouterConfig& config = *snapshot;
  std::vector<NamespaceInfo> infos;
  if (!config.namespaces) return infos;
  for (const auto& [name, group] : *config.namespaces) {
    infos.push_back(NamespaceInfo{name, group.servers, group.description});
  }
  return infos;
}

// Replaces the whole group: passing no description drops the earlier one. A member that is not a
// configured server makes the validation after the callback throw, and nothing is written.
void StoreManager::setNamespace(const std::string& name, const std::vector<std::string>& servers,
                                const std::optional<std::string>& description) const {
  updateRouterConfig([&](RouterConfig& config) {
    if (!config.namespaces) config.namespaces.emplace();
    config.namespaces->insert_or_assign(name, Namespace{servers, description});
    return true;
  });
}

void StoreManager::removeNamespace(const std::string& name) const {
  bool found = true;
  updateRouterConfig([&](RouterConfig& config) {
    if (!config.namespaces || config.namespaces->erase(name) == 0) {
      found = false;
      return false;
    }
    // The last group takes the map with it, back to the state in which setNamespace has to create
    // one.
    if (config.namespaces->empty()) config.namespaces.reset();
    return true;
  });
  if (!found) mcpLog("[StoreManager] removeNamespace: namespace \"" + name + "\" not found");
}

// No name, or one of only spaces and tabs, means every server; an unknown name throws 404 rather
// than giving an empty list.
std::vector<ServerInfo> StoreManager::resolveServersForNamespace(
    const std::optional<std::string>& namespaceName) const {
  // One read serves both the server list and the namespace, so both come from one version of
  // the file even while another process replaces it.
  const auto snapshot = routerConfigSnapshot(*this);
  const RouterConfig& config = *snapshot;
  std::vector<ServerInfo> all;
  for (const auto& [name, entry] : config.mcpServers) all.push_back(ServerInfo::from(name, entry));
  if (!namespaceName || trimSpacesAndTabs(*namespaceName).empty()) return all;

  // Looked up exactly as given: a namespace name with blanks around it is another name.
  const Namespace* group = nullptr;
  if (config.namespaces) {
    if (const auto it = config.namespaces->find(*namespaceName); it != config.namespaces->end()) {
      group = &it->second;
    }
  }
  if (!group) throw StoreManagerError(404, "namespace \"" + *namespaceName + "\" not found");

  std::vector<ServerInfo> members;
  for (const auto& member : group->servers) {
    const auto found = std::find_if(
        all.begin(), all.end(), [&](const ServerInfo& server) { return server.name == member; });
    // Writes reject unknown members, but a snapshot is not validated, so a file edited by hand can
    // still hold one.
    if (found == all.end()) {
      mcpLog("[StoreManager] namespace \"" + *namespaceName + "\" references unknown server \"" +
             member + "\" (skipped)");
      continue;
    }
    members.push_back(*found);
  }
  // The result is ordered by name, not as the group lists it: members "b", "a" come back as "a",
  // "b".
  std::stable_sort(members.begin(), members.end(),
                   [](const ServerInfo& a, const ServerInfo& b) { return a.name < b.name; });
  return members;
}

// Gives nothing for an unknown name, and also when the snapshot fell back to the empty
// configuration.
std::optional<ServerInfo> StoreManager::resolveServer(const std::string& name) const {
  const auto snapshot = routerConfigSnapshot(*this);
  const auto found = snapshot->mcpServers.find(name);
  if (found == snapshot->mcpServers.end()) return std::nullopt;
  return ServerInfo::from(found->first, found->second);
}

}  // namespace varno
