#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/RouterConfigError.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Unknown names are reported after the file's lock is released, so the lock covers only the
// read-modify-write itself.
void logIfSet(const std::string& line) {
  if (!line.empty()) mcpLog(line);
}

}  // namespace

std::vector<ServerInfo> StoreManager::listServers() const {
  const auto snapshot = routerConfigSnapshot(*this);
  const RouterConfig& config = *snapshot;
  std::vector<ServerInfo> servers;
  servers.reserve(config.mcpServers.size());
  // The map is ordered by the names' bytes, which for UTF-8 is code-point order.
  for (const auto& [name, entry] : config.mcpServers) {
    servers.push_back(ServerInfo::from(name, entry));
  }
  return servers;
}

std::set<std::string> StoreManager::variablesWithheldFrom(const std::string& serverName) const {
  try {
    return storeReadCache(rootURL())
        .withheldVariables
        .get(routerConfigSnapshot(*this),
             [](const RouterConfig& config) { return WithheldVariables(config); })
        ->from(serverName);
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] couldn't read which variables other servers name: " +
           std::string(error.what()));
    return {};
  }
}

WithheldVariables::ForServer StoreManager::variablesWithheldFor(
    const std::string& serverName) const {
  try {
    return WithheldVariables::ForServer(
        storeReadCache(rootURL()).withheldVariables.get(
            routerConfigSnapshot(*this),
            [](const RouterConfig& config) { return WithheldVariables(config); }),
        serverName);
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] couldn't read which variables other servers name: " +
           std::string(error.what()));
    return {};
  }
}

std::optional<ServerEntry> StoreManager::addServer(const std::string& name,
                                                   const ServerEntry& entry) const {
  return addServer(name, entry, AddServerOptions{});
}

std::optional<ServerEntry> StoreManager::addServer(const std::string& name,
                                                   const ServerEntry& entry,
                                                   const AddServerOptions& options) const {
  // A blank name is refused by the configuration's own check, with its own text.
  if (!trimWhitespaceAndNewlines(name).empty() && !isValidServerName(name)) {
    throw RouterConfigError::invalidServerName(name);
  }
  ensureScaffold();
  std::optional<ServerEntry> replaced;
  updateRouterConfig([&](RouterConfig& config) {
    replaced.reset();
    auto merged = entry;
    if (const auto stored = config.mcpServers.find(name); stored != config.mcpServers.end()) {
      if (options.beforeReplace) options.beforeReplace(stored->second);
      replaced = stored->second;
      merged = mergedOverStored(stored->second, entry, options.keepDisabled);
    }
    config.mcpServers.insert_or_assign(name, std::move(merged));
    return true;
  });
  // After the configuration's lock is given back: the cache has locks of its own.
  if (replaced && !replaced->reachesSameServer(entry)) forgetLearnedTools(name);
  return replaced;
}

ServerEntry StoreManager::mergedOverStored(const ServerEntry& stored, ServerEntry entry,
                                           bool keepDisabled) {
  // Re-adding a server (a new command, say) must not drop what the user tuned per tool, nor the
  // allow-list those overrides are read by.
  if (!entry.tools) {
    entry.tools = stored.tools;
    if (!entry.enabledToolsOnly) entry.enabledToolsOnly = stored.enabledToolsOnly;
  }
  if (!entry.exposure) entry.exposure = stored.exposure;
  // Where the user chose it runs stays chosen.
  if (!entry.cwd) entry.cwd = stored.cwd;
  if (keepDisabled && !entry.disabled) {
    entry.disabled = stored.disabled;
    entry.disabledUntilToolsKnown = stored.disabledUntilToolsKnown;
  }
  // The projects its client had it off in stay, whatever the new entry's switch: they are where
  // the user does not run it, which no switch elsewhere changes.
  if (!entry.disabledInProjects) entry.disabledInProjects = stored.disabledInProjects;
  return entry;
}

bool StoreManager::setExposure(const std::string& name, ExposureMode mode) const {
  return changeExposure(name, mode) != EntryChange::notFound;
}

EntryChange StoreManager::changeExposure(const std::string& name, ExposureMode mode) const {
  return changeEntry(name, "setExposure", [mode](ServerEntry& entry) {
    // Routed is the default, so it is stored as an absent member.
    entry.exposure =
        mode == ExposureMode::direct ? std::optional(ExposureMode::direct) : std::nullopt;
  });
}

ExposureMode StoreManager::exposureFor(const std::string& name) const {
  const auto snapshot = routerConfigSnapshot(*this);
  const RouterConfig& config = *snapshot;
  const auto entry = config.mcpServers.find(name);
  if (entry == config.mcpServers.end()) return ExposureMode::routed;
  return entry->second.exposure.value_or(ExposureMode::routed);
}

bool StoreManager::toggleServer(const std::string& name, bool active) const {
  return switchServer(name, active) != EntryChange::notFound;
}

EntryChange StoreManager::switchServer(const std::string& name, bool active) const {
  return changeEntry(name, "toggleServer", [active](ServerEntry& entry) {
    entry.disabled = active ? std::nullopt : std::optional(true);
    // From now on the switch is the user's. Switched off, it is off everywhere; switched on
    // again, it is still off in the projects its client had it off in, so those stay through
    // every switch.
    entry.disabledUntilToolsKnown.reset();
  });
}

EntryChange StoreManager::changeEntry(const std::string& name, const char* operation,
                                      const std::function<void(ServerEntry&)>& change) const {
  // Absent members and the defaults they stand for are one value.
  const auto normalized = [](ServerEntry entry) {
    if (entry.disabled == false) entry.disabled.reset();
    if (entry.disabledUntilToolsKnown == false) entry.disabledUntilToolsKnown.reset();
    if (entry.exposure == ExposureMode::routed) entry.exposure.reset();
    return entry;
  };
  std::string notFound;
  EntryChange outcome = EntryChange::notFound;
  updateRouterConfig([&](RouterConfig& config) {
    const auto entry = config.mcpServers.find(name);
    if (entry == config.mcpServers.end()) {
      notFound =
          "[StoreManager] " + std::string(operation) + ": server " + quoted(name) + " not found";
      outcome = EntryChange::notFound;
      return false;
    }
    const ServerEntry before = entry->second;
    change(entry->second);
    outcome = normalized(entry->second) == normalized(before) ? EntryChange::unchanged
                                                              : EntryChange::changed;
    // A default written out is still tidied away, though it changes nothing.
    return entry->second != before;
  });
  logIfSet(notFound);
  return outcome;
}

bool StoreManager::removeServer(
    const std::string& name,
    const std::function<void(const ServerEntry& removed)>& beforeRemove) const {
  std::string notFound;
  updateRouterConfig([&](RouterConfig& config) {
    notFound.clear();
    const auto stored = config.mcpServers.find(name);
    if (stored == config.mcpServers.end()) {
      notFound = "[StoreManager] removeServer: server " + quoted(name) + " not found";
      return false;
    }
    const ServerEntry removed = std::move(stored->second);
    config.mcpServers.erase(stored);
    if (config.namespaces) {
      for (auto& [namespaceName, group] : *config.namespaces) std::erase(group.servers, name);
    }
    // A remove the file would refuse runs nothing of the caller's (a Trash record, say).
    validateRouterConfig(config);
    if (beforeRemove) beforeRemove(removed);
    return true;
  });
  logIfSet(notFound);
  if (!notFound.empty()) return false;
  // The records of why an agent's server was off and why it could not start go with the
  // server, so a later server of that name does not inherit them. Its cached tools stay: they
  // are offered again only for the same definition (toolCacheFits).
  forgetDiscoveryFailure(name);
  try {
    forgetAgentAddedServer(name);
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] removeServer: couldn't update agent_added_servers.json: " +
           std::string(error.what()));
  }
  return true;
}

void StoreManager::setToolOverride(const std::string& server, const std::string& tool,
                                   const ToolOverride& override) const {
  std::string notFound;
  updateRouterConfig([&](RouterConfig& config) {
    const auto entry = config.mcpServers.find(server);
    if (entry == config.mcpServers.end()) {
      notFound = "[StoreManager] setToolOverride: server " + quoted(server) + " not found";
      return false;
    }
    auto tools = entry->second.tools.value_or(std::map<std::string, ToolOverride>());
    auto& stored = tools[tool];
    if (override.enabled) stored.enabled = override.enabled;
    if (override.nameOverride) stored.nameOverride = override.nameOverride;
    if (override.descriptionOverride) stored.descriptionOverride = override.descriptionOverride;
    entry->second.tools = std::move(tools);
    return true;
  });
  logIfSet(notFound);
}

void StoreManager::clearToolOverride(const std::string& server, const std::string& tool) const {
  updateRouterConfig([&](RouterConfig& config) {
    const auto entry = config.mcpServers.find(server);
    if (entry == config.mcpServers.end() || !entry->second.tools) return false;
    auto& tools = *entry->second.tools;
    if (tools.erase(tool) == 0) return false;
    if (tools.empty()) entry->second.tools.reset();
    return true;
  });
}

}  // namespace varno
