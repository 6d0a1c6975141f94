#include "Managers/Servers/MCPServerManager.hpp"

#include <algorithm>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

MCPServer listedServer(const std::string& name, const ServerEntry& entry) {
  return MCPServer{name,
                   name,
                   entry.command,
                   entry.args.value_or(std::vector<std::string>{}),
                   entry.url,
                   !entry.disabled.value_or(false),
                   entry.exposure.value_or(ExposureMode::routed)};
}

// The entry of a listed server that the last loaded configuration does not hold.
ServerEntry entryFromListing(const MCPServer& server) {
  ServerEntry entry;
  entry.command = server.command;
  if (!server.args.empty()) entry.args = server.args;
  if (!server.isActive) entry.disabled = true;
  if (server.exposure != ExposureMode::routed) entry.exposure = server.exposure;
  return entry;
}

}  // namespace

MCPServerManager::MCPServerManager(const fs::path& home, SelfWriteGuard& guard)
    : store_(home / ".agent"), guard_(guard) {}

MCPServerManager& MCPServerManager::shared() {
  static MCPServerManager manager(homeFolder(), SelfWriteGuard::shared());
  [[maybe_unused]] static const bool loaded = (manager.loadServers(), true);
  return manager;
}

void MCPServerManager::loadServers() { loadServers(true); }

void MCPServerManager::loadServers(bool seedWhenMissing) {
  const fs::path file = store_.routerConfigURL();
  std::optional<std::string> text;
  try {
    text = readFileIfExists(file);
  } catch (const std::exception& error) {
    appLog(std::string("MCPServerManager: failed to read router_config.json: ") + error.what());
    publishEmpty();
    return;
  }
  if (!text) {
    appLog("MCPServerManager: router configuration not found at " + file.string());
    if (seedWhenMissing) {
      try {
        guardedWrite(guard_, file, [&] {
          store_.withFileLock(file, [&] {
            // Someone may have written it meanwhile; theirs wins.
            std::error_code error;
            if (!fs::exists(file, error)) store_.writeRouterConfig(RouterConfig{});
          });
        });
      } catch (const std::exception& error) {
        appLog(std::string("MCPServerManager: failed to create router_config.json: ") +
               error.what());
      }
      std::error_code error;
      if (fs::exists(file, error)) {
        loadServers(false);
        return;
      }
    }
    publishEmpty();
    return;
  }
  try {
    publish(RouterConfig::fromJson(parseJson(*text)));
  } catch (const std::exception& error) {
    appLog(std::string("MCPServerManager: failed to decode router_config.json: ") + error.what());
    publishEmpty();
  }
}

void MCPServerManager::publish(const RouterConfig& config) {
  servers_.clear();
  for (const auto& [name, entry] : config.mcpServers) servers_.push_back(listedServer(name, entry));
  namespaces_.clear();
  if (config.namespaces) {
    for (const auto& [name, group] : *config.namespaces) {
      namespaces_.push_back(NamespaceInfo{name, group.servers, group.description});
    }
  }
  loaded_ = config;
  observers_.notify();
}

void MCPServerManager::publishEmpty() {
  servers_.clear();
  namespaces_.clear();
  loaded_.reset();
  observers_.notify();
}

void MCPServerManager::updateConfig(const std::function<void(RouterConfig&)>& change) {
  guardedWrite(guard_, store_.routerConfigURL(), [&] {
    store_.updateRouterConfig([&](RouterConfig& config) {
      change(config);
      return true;
    });
  });
}

void MCPServerManager::deleteServer(const std::string& id) {
  const auto listed = std::find_if(servers_.begin(), servers_.end(),
                                   [&](const MCPServer& server) { return server.id == id; });
  if (listed == servers_.end()) {
    appLog("MCPServerManager: no server " + id + " to delete");
    return;
  }
  const std::string name = listed->name;
  ServerEntry entry = entryFromListing(*listed);
  if (loaded_) {
    if (const auto stored = loaded_->mcpServers.find(name); stored != loaded_->mcpServers.end()) {
      entry = stored->second;
    }
  }
  if (!trash_ || !trash_->trashServer(name, entry)) {
    appLog("Failed to delete server " + name + ": it could not be moved to the trash");
    return;
  }

  servers_.erase(listed);
  if (loaded_) loaded_->mcpServers.erase(name);
  for (auto& group : namespaces_) std::erase(group.servers, name);
  try {
    updateConfig([&](RouterConfig& config) {
      config.mcpServers.erase(name);
      // A namespace that still named the server would make the configuration invalid.
      if (config.namespaces) {
        for (auto& [namespaceName, group] : *config.namespaces) {
          std::erase(group.servers, name);
        }
      }
    });
  } catch (const std::exception& error) {
    appLog("Failed to save router configuration without " + name + ": " + error.what());
  }
  observers_.notify();
}

void MCPServerManager::restoreServer(const std::string& name, const MCPServerJSON& entry) {
  try {
    updateConfig([&](RouterConfig& config) {
      const auto free = restoredName::forServer(name, [&](const std::string& candidate) {
        return config.mcpServers.contains(candidate);
      });
      config.mcpServers.insert_or_assign(free, entry);
    });
  } catch (const std::exception& error) {
    appLog("Failed to restore server " + name + ": " + error.what());
  }
  loadServers();
}

}  // namespace varno
