#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/DiscoveryFailure.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPOps/ThreadTaskScheduler.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Idle times are slept as a count of nanoseconds in an unsigned 64-bit integer: keep within it.
std::int64_t clampIdleMs(std::int64_t idleMs) {
  constexpr std::int64_t kLongest =
      static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / 1'000'000);
  return std::clamp<std::int64_t>(idleMs, 0, kLongest);
}

// A configured server the router may start: switched on, not the router's own entry, and not
// switched off for the project the router was started in (`startFolder`).
bool isEligible(const ServerInfo& server, const std::filesystem::path& startFolder) {
  return server.active && server.name != kRouterServerName &&
         !ServerFolder::isInProjects(server.disabledInProjects, startFolder);
}

// The folder this process was started in (a router's: the agent's project); none known: the
// root, which no project is.
std::filesystem::path workingFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::filesystem::path("/") : folder;
}

}  // namespace

ChildMCPOrchestrator::ChildMCPOrchestrator(std::optional<std::string> namespaceName,
                                           std::int64_t idleMs,
                                           std::unique_ptr<TaskScheduler> scheduler,
                                           std::chrono::milliseconds directHarvestLimit,
                                           std::chrono::milliseconds learnToolsLimit)
    : namespace_(std::move(namespaceName)),
      idleMs_(clampIdleMs(idleMs)),
      directHarvestLimit_(directHarvestLimit),
      learnToolsLimit_(learnToolsLimit),
      startFolder_(workingFolder()),
      scheduler_(scheduler ? std::move(scheduler) : std::make_unique<ThreadTaskScheduler>()) {}

ChildMCPOrchestrator::~ChildMCPOrchestrator() {
  if (firstIndexThread_.joinable()) firstIndexThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (auto& [name, child] : clients_) cancelIdleTimerLocked(child);
  }
  // A timer task that is already running finishes while the state it touches still exists.
  scheduler_.reset();
  std::map<std::string, WarmChild> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.swap(clients_);
  }
  for (auto& [name, child] : remaining) child.client->close();
  std::map<std::uint64_t, WarmChild> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  for (auto& [generation, child] : retired) child.client->close();
}

// --- Definitions ------------------------------------------------------------------------------

bool ChildMCPOrchestrator::isDefinedAsSeenLocked(const ServerInfo& server) const {
  const auto seen = definitions_.find(server.name);
  return seen == definitions_.end() || isSameServerDefinition(seen->second, server);
}

bool ChildMCPOrchestrator::noteDefinitions(const std::vector<ServerInfo>& servers) {
  std::vector<std::pair<std::string, std::shared_ptr<MCPClient>>> ended;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& server : servers) {
      const auto [seen, added] = definitions_.try_emplace(server.name, server);
      if (added || isSameServerDefinition(seen->second, server)) continue;
      seen->second = server;
      changed = true;
      const std::string& name = server.name;
      std::vector<IndexableToolRecord> former;
      if (const auto part = catalogParts_.find(name); part != catalogParts_.end()) {
        former = part->second->records;
      }
      // Changed again before its cache was: the tools to leave out are still the first ones.
      formerTools_.try_emplace(name, std::move(former));
      harvestErrors_.erase(name);
      learnedTools_.erase(name);
      const auto warm = clients_.find(name);
      if (warm == clients_.end()) continue;
      cancelIdleTimerLocked(warm->second);
      if (warm->second.callsInFlight > 0) {
        // Calls already sent to the former server finish there; the next ones start anew.
        const std::uint64_t generation = warm->second.generation;
        retired_.emplace(generation, std::move(warm->second));
      } else {
        ended.emplace_back(name, std::move(warm->second.client));
      }
      clients_.erase(warm);
    }
  }
  for (auto& [name, client] : ended) {
    mcpLog("[Orchestrator] Server \"" + name + "\" was redefined; ending its former child");
    client->close();
  }
  return changed;
}

void ChildMCPOrchestrator::dropFormerToolsLocked(CatalogParts& parts,
                                                 std::vector<CatalogEntry>& catalog) {
  std::vector<const ServerCatalog*> dropped;
  for (auto former = formerTools_.begin(); former != formerTools_.end();) {
    const auto part = parts.find(former->first);
    if (part == parts.end() || part->second->records != former->second) {
      // The cache was written (or emptied) since the change: it is the new server's.
      former = formerTools_.erase(former);
      continue;
    }
    dropped.push_back(part->second.get());
    parts.erase(part);
    ++former;
  }
  if (dropped.empty()) return;
  std::erase_if(catalog, [&](const CatalogEntry& entry) {
    return std::find(dropped.begin(), dropped.end(), entry.part) != dropped.end();
  });
}

// --- Eligibility ------------------------------------------------------------------------------

std::vector<ServerInfo> ChildMCPOrchestrator::eligibleServers(const StoreManager& store) const {
  std::vector<ServerInfo> servers;
  try {
    servers = store.resolveServersForNamespace(namespace_);
  } catch (const std::exception&) {
    return {};  // an unknown namespace: nothing is eligible, silently
  }
  std::erase_if(servers,
                [this](const ServerInfo& server) { return !isEligible(server, startFolder_); });
  return servers;
}

std::optional<ServerInfo> ChildMCPOrchestrator::findEligible(const StoreManager& store,
                                                             const std::string& name) const {
  // Every routed call asks: without a namespace, only the one server is looked up.
  if (!namespace_ || trimSpacesAndTabs(*namespace_).empty()) {
    std::optional<ServerInfo> server;
    try {
      server = store.resolveServer(name);
    } catch (const std::exception&) {
      return std::nullopt;  // as eligibleServers: a store that cannot be read has none
    }
    if (!server || !isEligible(*server, startFolder_)) return std::nullopt;
    return server;
  }
  for (auto& server : eligibleServers(store)) {
    if (server.name == name) return std::move(server);
  }
  return std::nullopt;
}

std::string ChildMCPOrchestrator::notEligibleText(const std::string& serverName) const {
  if (namespace_) {
    return "Server \"" + serverName + "\" is not eligible (disabled or not in namespace \"" +
           *namespace_ + "\")";
  }
  return "Server \"" + serverName + "\" is not eligible (disabled or unknown)";
}

// --- Loading and rebuilding -------------------------------------------------------------------

void ChildMCPOrchestrator::loadFromStore(const StoreManager& store) {
  try {
    store.ensureScaffold();
  } catch (const std::exception&) {
    // The catalogue is built from whatever exists; a later harvest reports its own failure.
  }
  rebuildCatalog(store);
  setFirstIndex();
  if (harvestMissingDirectSchemas(store)) {
    rebuildCatalog(store);
    setIndex();
  }
}

ChildMCPOrchestrator::Replaced ChildMCPOrchestrator::rebuild(const StoreManager& store) {
  std::set<std::string> current;
  for (const auto& server : eligibleServers(store)) current.insert(server.name);
  {
    std::lock_guard lock(mutex_);
    if (activeSet_) {
      for (const auto& name : current) {
        if (!knownServerNames_.contains(name)) activeSet_->insert(name);
      }
      std::erase_if(*activeSet_, [&](const std::string& name) { return !current.contains(name); });
      knownServerNames_ = std::move(current);
    }
  }
  Replaced replaced;
  rebuildCatalog(store, &replaced);
  setIndex(&replaced);
  if (harvestMissingDirectSchemas(store)) {
    rebuildCatalog(store, &replaced);
    setIndex(&replaced);
  }
  return replaced;
}

void ChildMCPOrchestrator::ensureDirectSchemasCached(const StoreManager& store) {
  harvestMissingDirectSchemas(store);
  rebuildCatalog(store);
  setIndex();
}

bool ChildMCPOrchestrator::harvestMissingDirectSchemas(const StoreManager& store) {
  bool harvested = false;
  const std::vector<ServerInfo> eligible = eligibleServers(store);
  // An agent's local server the user has not made theirs is not started: the listing says so.
  const std::map<std::string, std::string> refused = unapprovedStarts(store, eligible);
  for (const auto& server : eligible) {
    if (server.exposure != ExposureMode::direct || refused.contains(server.name)) continue;
    {
      std::lock_guard lock(mutex_);
      if (hasCatalogRecordsLocked(server.name)) continue;
    }
    mcpLog("[Orchestrator] Direct server \"" + server.name +
           "\" has no cached schema. Harvesting...");
    harvestAndRecord(store, server.name, "[Orchestrator] Harvest of \"", directHarvestLimit_);
    harvested = true;
  }
  return harvested;
}

void ChildMCPOrchestrator::harvestAndRecord(const StoreManager& store,
                                            const std::string& serverName,
                                            std::string_view failureLogPrefix,
                                            std::optional<std::chrono::milliseconds> timeLimit) {
  try {
    recordHarvest(Operations(store).harvest(serverName, timeLimit));
  } catch (const std::exception& error) {
    const std::string text = errorText(error);
    {
      std::lock_guard lock(mutex_);
      // What reaches here failed before any server was asked (its name unknown, the store
      // unreadable): harvest results carry every server's own answer.
      harvestErrors_[serverName] = {text, isCredentialRefusal(error, /*remote=*/true)};
    }
    mcpLog(std::string(failureLogPrefix) + serverName + "\" failed: " + logExcerpt(text));
  }
}

void ChildMCPOrchestrator::recordHarvest(const std::vector<HarvestResult>& results) {
  std::lock_guard lock(mutex_);
  for (const auto& result : results) {
    if (result.ok) {
      harvestErrors_.erase(result.server);
      formerTools_.erase(result.server);
    } else if (result.error) {
      harvestErrors_[result.server] = {*result.error, result.credentialRefused};
    }
  }
}

bool ChildMCPOrchestrator::hasCatalogRecordsLocked(const std::string& serverName) const {
  return catalogParts_.contains(serverName);
}

// --- The session's active set -----------------------------------------------------------------

std::vector<std::string> ChildMCPOrchestrator::useServer(const std::string& serverName,
                                                         const StoreManager& store) {
  const auto eligible = eligibleServers(store);
  const auto server = std::find_if(eligible.begin(), eligible.end(),
                                   [&](const ServerInfo& info) { return info.name == serverName; });
  if (server == eligible.end()) {
    throw ToolTargetError(notEligibleText(serverName) +
                          ". Use list_servers to see the servers you can use.");
  }

  bool cached = false;
  {
    std::lock_guard lock(mutex_);
    if (!activeSet_) {
      activeSet_.emplace();
      for (const auto& info : eligible) activeSet_->insert(info.name);
    }
    activeSet_->insert(serverName);
    cached = hasCatalogRecordsLocked(serverName);
  }
  // One connection serves both: the child is warmed first and its tools, when none are cached,
  // are listed on it, so a server with a vault secret asks the user once, not once for a
  // harvest's connection and again for the warm child.
  // A failed connection records why, as the listing then says.
  const auto warm = acquireRecordingFailure(*server, /*forCall=*/false, store);
  if (!cached) {
    // The agent asked for the server's tools: a listing that failed is its answer.
    if (const std::exception_ptr failure =
            learnTools(*server, *warm.first, warm.second, store, /*again=*/true)) {
      std::rethrow_exception(failure);
    }
  }
  rebuildCatalog(store);
  setIndex();

  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex_);
    if (const auto part = catalogParts_.find(serverName); part != catalogParts_.end()) {
      for (const auto& record : part->second->records) names.push_back(record.name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ChildMCPOrchestrator::releaseServer(const std::string& serverName) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    if (!activeSet_) {
      activeSet_.emplace();
      for (const auto& [name, child] : clients_) activeSet_->insert(name);
    }
    held = activeSet_->erase(serverName) > 0;
  }
  reap(serverName);
  setIndex();
  return held;
}

// --- Observation --------------------------------------------------------------------------

std::optional<std::set<std::string>> ChildMCPOrchestrator::activeSet() const {
  std::lock_guard lock(mutex_);
  return activeSet_;
}

std::set<std::string> ChildMCPOrchestrator::warmServers() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> names;
  for (const auto& [name, child] : clients_) names.insert(name);
  return names;
}

std::vector<IndexableToolRecord> ChildMCPOrchestrator::catalog() const {
  std::lock_guard lock(mutex_);
  std::vector<IndexableToolRecord> records;
  records.reserve(catalog_.size());
  for (const CatalogEntry& entry : catalog_) records.push_back(entry.record());
  return records;
}

std::map<std::string, std::string> ChildMCPOrchestrator::harvestErrors() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> texts;
  for (const auto& [name, failure] : harvestErrors_) texts.emplace(name, failure.text);
  return texts;
}

}  // namespace varno
