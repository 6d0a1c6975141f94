#include <algorithm>
#include <stdexcept>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Trash/DeleteFailureText.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "QuorlMCPStore/Records/RouterConfigError.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "VarnoMCPCore/TrustedDomains.hpp"

namespace varno {
namespace {

// The entry of a listed server that the last load did not see.
MCPServerJSON entryFromListing(const MCPServer& server) {
  MCPServerJSON entry;
  entry.command = server.command;
  if (!server.args.empty()) entry.args = server.args;
  if (!server.isActive) entry.disabled = true;
  if (server.exposure != "routed") entry.exposure = server.exposure;
  return entry;
}

std::optional<std::map<std::string, std::string>> unlessEmpty(
    const std::map<std::string, std::string>& map) {
  if (map.empty()) return std::nullopt;
  return map;
}

}  // namespace

void MCPServerManager::changeConfig(const std::function<bool(RouterConfig&)>& change) const {
  guardedWrite(guard_, routerConfigURL(), [&] { store_.updateRouterConfig(change); });
}

std::string MCPServerManager::addUnderFreeName(const std::string& name, const ServerEntry& entry,
                                               const std::string& joinNamespace,
                                               AgentMarkWrite mark) const {
  // Every new name passes here (installs, imports, syncs, the trash): the same rule as the
  // management tools, since the name becomes a file name and a line of logs.
  if (!isValidServerName(name)) throw RouterConfigError::invalidServerName(name);
  store_.ensureScaffold();
  std::string freeName;
  // The free name is chosen from the file as it stands inside the same locked change, so a
  // server another program added meanwhile is never replaced.
  changeConfig([&](RouterConfig& config) {
    freeName = restoredName::forServer(
        name, [&](const std::string& candidate) { return config.mcpServers.contains(candidate); });
    if (mark == AgentMarkWrite::mark) {
      store_.recordAgentAddedServer(
          freeName, entry.url ? std::optional(hostFromURL(*entry.url).value_or("")) : std::nullopt);
    } else {
      store_.forgetAgentAddedServer(freeName);
    }
    config.mcpServers.insert_or_assign(freeName, entry);
    if (!joinNamespace.empty() && config.namespaces) {
      if (const auto group = config.namespaces->find(joinNamespace);
          group != config.namespaces->end()) {
        group->second.servers.push_back(freeName);
      }
    }
    return true;
  });
  return freeName;
}

std::optional<ServerInfo> MCPServerManager::install(const std::string& name,
                                                    const ServerEntry& entry, const char* failure,
                                                    const std::string& joinNamespace) {
  std::string freeName;
  try {
    freeName = addUnderFreeName(name, entry, joinNamespace);
  } catch (const std::exception& error) {
    appLog(std::string(failure) + name + ": " + error.what());
    return std::nullopt;
  }
  loadServers();
  harvestTools(freeName);
  return ServerInfo::from(freeName, entry);
}

std::optional<ServerInfo> MCPServerManager::installServer(
    const std::string& name, const std::string& command, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env, const std::string& joinNamespace) {
  ServerEntry entry;
  entry.command = command;
  if (!args.empty()) entry.args = args;
  entry.env = unlessEmpty(env);
  return install(name, entry, "Failed to install server ", joinNamespace);
}

std::optional<ServerInfo> MCPServerManager::installRemoteServer(
    const std::string& name, const std::string& url,
    const std::map<std::string, std::string>& headers, const std::string& joinNamespace) {
  ServerEntry entry;
  entry.url = url;
  entry.headers = unlessEmpty(headers);
  return install(name, entry, "Failed to install remote server ", joinNamespace);
}

bool MCPServerManager::saveEntry(const std::string& name,
                                 const std::function<void(RouterConfig&)>& change) {
  try {
    changeConfig([&](RouterConfig& config) {
      if (!config.mcpServers.contains(name)) {
        throw std::runtime_error("server \"" + name + "\" is no longer in " +
                                 routerConfigURL().string());
      }
      change(config);
      return true;
    });
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save router configurations: ") + error.what());
    return false;
  }
  appLog("Saved server configurations to: " + routerConfigURL().string());
  return true;
}

void MCPServerManager::updateServer(const MCPServer& server) {
  const auto listed = std::find(servers_.begin(), servers_.end(), server);
  if (listed == servers_.end()) return;
  const bool switchedOn = server.isActive && !listed->isActive;
  const bool edited = server.command != listed->command || server.args != listed->args;
  *listed = server;
  // The user looked at it and made it theirs: the agent's mark goes.
  if ((switchedOn || edited) && agentMarks_.erase(server.name) > 0) forgetAgentAdded(server.name);
  observers_.notify();

  bool waitedForTools = false;
  bool redefined = false;
  const bool saved = saveEntry(server.name, [&](RouterConfig& config) {
    auto& entry = config.mcpServers.at(server.name);
    const ServerEntry before = entry;
    // A switch the user turns is theirs from now on, whoever set it before.
    if (entry.disabled.value_or(false) == server.isActive) {
      waitedForTools = server.isActive && entry.disabledUntilToolsKnown.value_or(false);
      entry.disabledUntilToolsKnown.reset();
      // Switched off, it is off everywhere; switched on again, it is still off in the projects
      // its client had it off in, which stay through every switch.
    }
    entry.disabled = server.isActive ? std::nullopt : std::optional<bool>(true);
    entry.exposure =
        server.exposure == "direct" ? std::optional(ExposureMode::direct) : std::nullopt;
    if (!server.isRemote) {
      entry.command = server.command;
      entry.args = server.args.empty() ? std::nullopt : std::optional(server.args);
    }
    redefined = !entry.reachesSameServer(before);
  });
  if (!saved) return;
  if (redefined) {
    // Another program now: the former one's tools and failures say nothing about it.
    store_.forgetLearnedTools(server.name);
    lastHarvestError_.erase(server.name);
    refusedCredential_.erase(server.name);
    harvestAttempted_.erase(server.name);
    loadServers();
  }
  // Imported off only until its tools were known: switched on, it learns them now, so its
  // allow-list can be read and the list shows what it offers.
  if (waitedForTools || (redefined && server.isActive)) harvestTools(server.name);
}

std::optional<ServerStartFolder> MCPServerManager::startFolderOf(const std::string& name) const {
  if (!lastLoadedConfig_) return std::nullopt;
  const auto stored = lastLoadedConfig_->mcpServers.find(name);
  if (stored == lastLoadedConfig_->mcpServers.end()) return std::nullopt;
  const MCPServerJSON& entry = stored->second;
  if (entry.url || !entry.command) return std::nullopt;
  return serverStartFolder(*entry.command, entry.args.value_or(std::vector<std::string>()),
                           entry.env.value_or(std::map<std::string, std::string>()), entry.cwd);
}

std::optional<std::string> MCPServerManager::chosenFolderOf(const std::string& name) const {
  if (!lastLoadedConfig_) return std::nullopt;
  const auto stored = lastLoadedConfig_->mcpServers.find(name);
  if (stored == lastLoadedConfig_->mcpServers.end()) return std::nullopt;
  return stored->second.cwd;
}

bool MCPServerManager::setStartFolder(const std::string& name,
                                      const std::optional<std::string>& cwd) {
  const std::optional<std::string> chosen =
      cwd && !cwd->empty() ? cwd : std::optional<std::string>();
  bool moved = false;
  const bool saved = saveEntry(name, [&](RouterConfig& config) {
    auto& entry = config.mcpServers.at(name);
    moved = entry.cwd != chosen;
    entry.cwd = chosen;
  });
  if (!saved) return false;
  // Started elsewhere it is another start: what a router recorded of the former folder (a
  // folder that was missing, say) no longer holds.
  if (moved) store_.forgetLearnedTools(name);
  loadServers();
  return true;
}

void MCPServerManager::deleteServer(const std::string& id) {
  const auto listed = std::find_if(servers_.begin(), servers_.end(),
                                   [&](const MCPServer& server) { return server.id == id; });
  if (listed == servers_.end()) {
    appLog("MCPServerManager: no server " + id + " to delete");
    return;
  }
  const std::string name = listed->name;
  MCPServerJSON entry = entryFromListing(*listed);
  if (lastLoadedConfig_) {
    if (const auto stored = lastLoadedConfig_->mcpServers.find(name);
        stored != lastLoadedConfig_->mcpServers.end()) {
      entry = stored->second;
    }
  }
  if (!trash_ || !trash_->trashServer(name, entry.serverEntry())) {
    appLog("Failed to delete server " + name + ": it could not be moved to the trash");
    deleteFailures.notify(keptBecauseNotTrashed(name));
    return;
  }

  std::erase_if(servers_, [&](const MCPServer& server) { return server.id == id; });
  for (auto& group : namespaces_) std::erase(group.servers, name);
  observers_.notify();
  try {
    // The store's own remove, as the management tools use: the name leaves the namespaces as
    // well. Gone already (another program removed it): nothing is written.
    bool removed = false;
    guardedWrite(guard_, routerConfigURL(), [&] { removed = store_.removeServer(name); });
    if (removed) appLog("Saved server configurations to: " + routerConfigURL().string());
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save router configurations: ") + error.what());
  }
  // A server added later under the same name is not the agent's.
  agentMarks_.erase(name);
  forgetAgentAdded(name);
}

void MCPServerManager::forgetAgentAdded(const std::string& name) {
  try {
    store_.forgetAgentAddedServer(name);
  } catch (const std::exception& error) {
    appLog(std::string("Failed to update agent_added_servers.json: ") + error.what());
  }
}

std::optional<std::string> MCPServerManager::restoreServer(const std::string& name,
                                                           const MCPServerJSON& entry) {
  auto stored = writeRestoredServer(name, entry);
  if (stored) loadServers();
  return stored;
}

std::optional<std::string> MCPServerManager::writeRestoredServer(const std::string& name,
                                                                 const MCPServerJSON& entry) const {
  try {
    return addUnderFreeName(name, entry.serverEntry());
  } catch (const std::exception& error) {
    appLog("Failed to restore server " + name + ": " + error.what());
    return std::nullopt;
  }
}

std::optional<std::string> MCPServerManager::writeAgentMarkedServer(
    const std::string& name, const MCPServerJSON& entry) const {
  ServerEntry off = entry.serverEntry();
  off.disabled = true;
  try {
    return addUnderFreeName(name, off, {}, AgentMarkWrite::mark);
  } catch (const std::exception& error) {
    appLog("Failed to add server " + name + ": " + error.what());
    return std::nullopt;
  }
}

}  // namespace varno
