/*
 * Turns the router configuration on disk into the manager's in-memory lists and announces them to
 * observers. A load seeds a missing file, decodes it and hands the result to publishLoaded, which
 * rebuilds servers and namespaces and re-reads the agent marks, recorded failures and trusted
 * hosts. The cached tool files are read by readTools, either before the list is built or on a
 * worker whose result publishToolRead merges in later. In both modes observers are notified before
 * the tools go to publishTools. The shared instance needs configureShared first.
 */
#include "Managers/Servers/MCPServerManager.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoMCPCore/TrustedDomains.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Not owned. Both objects must outlive the shared manager, which keeps working with them after
// shared() has built it.
UserDefaults* serverManagerDefaults = nullptr;
Dispatcher* serverManagerDispatcher = nullptr;

// The error_code overload doesn't throw: a path that cannot be examined counts as absent.
bool existsAt(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

MCPServerManager::MCPServerManager(const fs::path& home, SelfWriteGuard& guard,
                                   UserDefaults& defaults, Dispatcher& dispatcher)
    : MCPServerManager(home, guard, defaults, dispatcher, Options()) {}

MCPServerManager::MCPServerManager(const fs::path& home, SelfWriteGuard& guard,
                                   UserDefaults& defaults, Dispatcher& dispatcher, Options options)
    : home_(home),
      store_(home / ".agent"),
      guard_(guard),
      defaults_(defaults),
      harvest_(std::move(options.harvest)),
      vaultSecrets_(options.vaultSecrets),
      readToolsInBackground_(options.readToolsInBackground),
      work_(dispatcher) {
  // The default harvest captures the store's root by value and builds its own StoreManager per
  // call, so a worker thread running it doesn't touch this manager's members.
  if (!harvest_) {
    harvest_ = [root = store_.rootURL()](const std::string& serverName) {
      return Operations(StoreManager(root))
          .harvest(serverName, std::chrono::milliseconds(harvestTimeLimit));
    };
  }
}

void MCPServerManager::configureShared(UserDefaults& defaults, Dispatcher& dispatcher) {
  serverManagerDefaults = &defaults;
  serverManagerDispatcher = &dispatcher;
}

MCPServerManager& MCPServerManager::shared() {
  if (!serverManagerDefaults || !serverManagerDispatcher) {
    throw std::logic_error("MCPServerManager::configureShared must be called before shared()");
  }
  // Built once, from the pointers set at that moment; a later configureShared doesn't change the
  // existing manager.
  static MCPServerManager manager(homeFolder(), SelfWriteGuard::shared(), *serverManagerDefaults,
                                  *serverManagerDispatcher, [] {
                                    Options options;
                                    options.readToolsInBackground = true;
                                    return options;
                                  }());
  // The comma expression makes the load a static initializer, so it runs on the first call and not
  // on later ones.
  [[maybe_unused]] static const bool loaded = (manager.loadServers(), true);
  return manager;
}

void MCPServerManager::loadServers() { loadServers(true); }

void MCPServerManager::loadServers(bool seedWhenMissing) {
  const fs::path file = routerConfigURL();
  if (!existsAt(file) && seedWhenMissing) {
    appLog("Router config not found at " + file.string() + ". Seeding defaults.");
    try {
      seedDefaultConfig();
    } catch (const std::exception&) {
      // The list stays empty below; the next load tries again.
    }
    if (existsAt(file)) {
      // Passing false limits this to one retry: if the file vanishes again, the inner call lists
      // nothing instead of seeding once more.
      loadServers(false);
      return;
    }
  }
  if (!existsAt(file)) {
    servers_.clear();
    observers_.notify();
    return;
  }

  RouterConfigJSON config;
  try {
    config = RouterConfigJSON::fromJson(parseJson(readFile(file)));
  } catch (const std::exception& error) {
    appLog(std::string("Failed to decode router_config.json: ") + error.what() + ".");
    servers_.clear();
    namespaces_.clear();
    // Without a stored configuration lastLoadSucceeded() answers false, which tells an unreadable
    // file from one that lists no servers.
    lastLoadedConfig_.reset();
    observers_.notify();
    return;
  }
  publishLoaded(std::move(config));
}

void MCPServerManager::publishLoaded(RouterConfigJSON config) {
  // Must run while lastLoadedConfig_ still holds the previous load; it is replaced further down.
  forgetRedefined(config);
  // If load 1 is still reading when load 2 starts, the counter is 2, so the result carrying
  // generation 1 is dropped.
  const std::uint64_t generation = ++toolReadGeneration_;
  ToolRead read;
  std::map<std::string, std::int64_t> knownTokens;
  if (readToolsInBackground_) {
    // Carried over by name, since ids change with each load: a server estimated at 1200 keeps 1200
    // until the worker reports, a new one starts at 0.
    for (const auto& server : servers_) knownTokens[server.name] = server.estimatedTokens;
    // Moved out here and back below, so the former switched-off names stay visible until the
    // worker's result replaces them.
    read.switchedOffTools = std::move(switchedOffTools_);
  } else {
    read = readTools(config);
    knownTokens = std::move(read.estimatedTokens);
  }
  // The maps are ordered by key, which is the lists' code-point order.
  servers_.clear();
  for (const auto& [name, entry] : config.mcpServers) {
    MCPServer server;
    // A fresh id per load: an id kept from before a reload no longer matches, and deleteServer
    // then finds nothing.
    server.id = makeUuidText();
    server.name = name;
    server.command = entry.command.value_or("");
    server.args = entry.args.value_or(std::vector<std::string>{});
    server.isActive = !entry.disabled.value_or(false);
    server.type = inferType(name);
    const auto tokens = knownTokens.find(name);
    server.estimatedTokens = tokens == knownTokens.end() ? 0 : tokens->second;
    server.exposure = entry.exposure.value_or("routed");
    server.isRemote = entry.url.has_value();
    server.url = entry.url;
    servers_.push_back(std::move(server));
  }
  switchedOffTools_ = std::move(read.switchedOffTools);
  namespaces_.clear();
  if (config.namespaces) {
    for (const auto& [name, group] : *config.namespaces) {
      namespaces_.push_back(ServerNamespace{makeUuidText(), name,
                                            group.servers.value_or(std::vector<std::string>{}),
                                            group.description});
    }
  }
  // Moved only after both loops, which read from config; the worker below therefore copies from
  // lastLoadedConfig_. Its own copy lets a later load replace the member meanwhile.
  lastLoadedConfig_ = std::move(config);
  agentMarks_ = store_.readAgentAddedServers();
  learnedFailures_ = store_.readDiscoveryFailures();
  // Always the home folder's list, as the management server reads it.
  trustedHosts_ = trustedDomainHosts(home_ / ".agent" / "trusted_mcp_domains.json");
  observers_.notify();
  if (!readToolsInBackground_) {
    publishTools(std::move(read.tools));
    return;
  }
  work_.run([this, config = *lastLoadedConfig_] { return readTools(config); },
            [this, generation](ToolRead done) {
              // A later load reads the cache again.
              if (generation != toolReadGeneration_) return;
              publishToolRead(std::move(done));
            });
}

MCPServerManager::ToolRead MCPServerManager::readTools(const RouterConfigJSON& config) const {
  // One read of each cached schema file serves both the token estimates and the tool registry.
  ToolRead read;
  for (const auto& [name, entry] : config.mcpServers) {
    std::vector<std::string> switchedOff;
    std::int64_t tokens = 0;
    try {
      tokens =
          readSchemaFolder(name, entry.serverEntry(),
                           entry.disabled.value_or(false) ? nullptr : &read.tools, switchedOff);
    } catch (const std::exception& error) {
      appLog("Failed to read the cached tools of " + name + ": " + error.what());
    }
    read.estimatedTokens[name] = tokens;
    std::sort(switchedOff.begin(), switchedOff.end());
    if (!switchedOff.empty()) read.switchedOffTools[name] = std::move(switchedOff);
  }
  return read;
}

void MCPServerManager::publishToolRead(ToolRead read) {
  // Matched by name because the list may have changed while the worker read; results for a server
  // deleted since are ignored.
  for (auto& server : servers_) {
    const auto tokens = read.estimatedTokens.find(server.name);
    server.estimatedTokens = tokens == read.estimatedTokens.end() ? 0 : tokens->second;
  }
  switchedOffTools_ = std::move(read.switchedOffTools);
  observers_.notify();
  publishTools(std::move(read.tools));
}

std::optional<std::string> MCPServerManager::untrustedAgentHost(const MCPServer& server) const {
  if (server.isActive || !server.isRemote) return std::nullopt;
  const auto found = agentMarks_.find(server.name);
  // An empty host means the mark names none, as for a local server, so there is nothing to check.
  if (found == agentMarks_.end() || found->second.empty()) return std::nullopt;
  if (trustedDomainEntry(found->second, trustedHosts_)) return std::nullopt;
  return found->second;
}

void MCPServerManager::seedDefaultConfig() {
  store_.ensureScaffold();
  const fs::path file = routerConfigURL();
  guardedWrite(guard_, file, [&] {
    store_.withFileLock(file, [&] {
      // Another program may have written it meanwhile; theirs wins.
      if (!existsAt(file)) store_.writeRouterConfig(RouterConfig{});
    });
  });
  appLog("Seeded default router config at " + file.string());
}

// The first category in table order wins, wherever its keyword stands in the name: "Blender-Cloud"
// gives "Deployment", because "cloud" is tested before "blend". Keywords match inside words too,
// so "trust-store" contains "rust" and gives "Development".
std::string MCPServerManager::inferType(const std::string& name) {
  struct Category {
    std::array<const char*, 2> keywords;
    const char* type;
  };
  static constexpr std::array<Category, 5> categories{{
      {{"swarm", "agent"}, "Orchestration"},
      {{"cloud", "deploy"}, "Deployment"},
      {{"blend", "render"}, "3D Design"},
      {{"rust", "cargo"}, "Development"},
      {{"xcode", "mac"}, "Apple Native"},
  }};
  const std::string lower = unicodeLowercase(name);
  for (const auto& category : categories) {
    for (const char* keyword : category.keywords) {
      if (lower.find(keyword) != std::string::npos) return category.type;
    }
  }
  return "Utility";
}

}  // namespace varno
