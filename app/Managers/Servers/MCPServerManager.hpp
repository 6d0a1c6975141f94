#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Servers/MCPServer.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "QuorlMCPStore/RouterConfig.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// The application's list of MCP servers over <home>/.agent/router_config.json (the home folder,
// never AGENT_HOME). Lives on the main thread: every call and every observer runs there. The
// list is published to observers after each change.
class MCPServerManager {
 public:
  using NamespaceInfo = StoreManager::NamespaceInfo;

  // Touches no file; loadServers() reads the configuration.
  MCPServerManager(const std::filesystem::path& home, SelfWriteGuard& guard);
  MCPServerManager(const MCPServerManager&) = delete;
  MCPServerManager& operator=(const MCPServerManager&) = delete;

  // The application's manager for the current user's home folder, made (and loaded) on first
  // use.
  static MCPServerManager& shared();

  std::filesystem::path routerConfigURL() const { return store_.routerConfigURL(); }
  const std::vector<MCPServer>& servers() const { return servers_; }
  const std::vector<NamespaceInfo>& namespaces() const { return namespaces_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Where deleted servers go; without one, deleting keeps the server.
  void setTrash(TrashSink* trash) { trash_ = trash; }

  // Re-reads router_config.json and publishes its servers and namespaces. A missing file is
  // seeded with the empty configuration and read again; a file that cannot be read or decoded
  // publishes empty lists. Never throws; failures are logged.
  void loadServers();

  // Puts a copy of the listed server with this id in the trash, then removes it from the list
  // and from router_config.json (and from the namespaces that name it). When the trash cannot
  // take the copy, the server stays. Never throws; failures are logged.
  void deleteServer(const std::string& id);

  // Adds `entry` to the store under `name`, or under "<name> (restored)" / "<name> (restored
  // <n>)" when the name is taken, then reloads. Never throws; a failure is logged as "Failed to
  // restore server <name>: <error>".
  void restoreServer(const std::string& name, const MCPServerJSON& entry);

 private:
  void loadServers(bool seedWhenMissing);
  void publish(const RouterConfig& config);
  void publishEmpty();
  // One read-modify-write of router_config.json, announced to the write guard. Throws when the
  // file exists but cannot be read or decoded (it is then left untouched) and when the result
  // does not validate.
  void updateConfig(const std::function<void(RouterConfig&)>& change);

  StoreManager store_;
  SelfWriteGuard& guard_;
  TrashSink* trash_ = nullptr;
  std::optional<RouterConfig> loaded_;
  std::vector<MCPServer> servers_;
  std::vector<NamespaceInfo> namespaces_;
  ObserverList observers_;
};

}  // namespace varno
