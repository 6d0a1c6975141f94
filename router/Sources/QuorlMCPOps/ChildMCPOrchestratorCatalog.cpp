#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/PrefixedToolName.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

// The listing's endpoint: the url of a remote server, else its command line.
std::string endpointText(const ServerInfo& server) {
  if (server.url) return *server.url;
  if (server.args.empty()) return server.command;
  return server.command + " " + joinText(server.args, " ");
}

// "<n> tool(s) — <endpoint>".
std::string listingDescription(std::int64_t toolCount, const ServerInfo& server) {
  return std::to_string(toolCount) + " tool" + (toolCount == 1 ? "" : "s") + " \u2014 " +
         endpointText(server);
}

// The "inputSchema" of a cached tool definition as tools/list shows it: an empty object when
// the definition has none; nothing when the definition is not an object or the schema is not
// an object or array (a client expects a schema object, never a bare scalar).
std::optional<AnyCodable> listedInputSchema(const std::string& schemaJSON) {
  AnyCodable definition;
  try {
    definition = parseJson(schemaJSON);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!definition.is_object()) return std::nullopt;
  const auto member = definition.find("inputSchema");
  if (member == definition.end()) return AnyCodable::object();
  if (!member->is_object() && !member->is_array()) return std::nullopt;
  return *member;
}

// The variables the entry reads from the environment (`${env:NAME}` without a default) that
// this router's environment does not set, sorted and distinct: the server cannot start here.
std::vector<std::string> unsetVariables(const ServerInfo& server) {
  std::vector<std::string> texts = server.args;
  for (const auto& [key, value] : server.env) texts.push_back(value);
  for (const auto& [key, value] : server.headers) texts.push_back(value);
  if (server.url) texts.push_back(*server.url);
  return EnvironmentReference::unsetNames(texts);
}

// The stamp of the server's schema folder itself (a link is not followed: the listing skips
// one); none when there is none or the name picks no folder.
std::optional<FileStamp> schemaFolderStamp(const StoreManager& store, const std::string& name) {
  if (!isPlainPathComponent(name)) return std::nullopt;
  struct stat status {};
  if (::lstat(store.schemaDirURL(name).c_str(), &status) != 0) return std::nullopt;
  return FileStamp::of(status);
}

}  // namespace

void ChildMCPOrchestrator::rebuildCatalog(const StoreManager& store, Replaced* replaced) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = nextCatalogTicket_++;
  }

  const auto eligible = eligibleServers(store);
  noteDefinitions(eligible);
  std::map<std::string, const ServerInfo*> byName;
  for (const auto& server : eligible) byName.emplace(server.name, &server);

  // One look at each server's folder, instead of one at each of its files: a change of one
  // server reads that server's tools alone.
  const std::int64_t now = realtimeNowNs();
  std::map<std::string, ListedFolder> looked;
  for (const auto& server : eligible) {
    ListedFolder folder{schemaFolderStamp(store, server.name), false, server};
    // No folder stays none until one is made, which gives a stamp.
    folder.settled = !folder.stamp || folder.stamp->settledAt(now);
    looked.emplace(server.name, std::move(folder));
  }
  std::set<std::string> reread;
  std::vector<IndexableToolRecord> records;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, folder] : looked) {
      const auto seen = listedFolders_.find(name);
      const bool unchanged = seen != listedFolders_.end() && seen->second.settled &&
                             seen->second.stamp == folder.stamp &&
                             seen->second.definition == folder.definition &&
                             !formerTools_.contains(name);
      if (!unchanged) reread.insert(name);
    }
    if (reread.size() < looked.size()) {
      for (const auto& record : catalog_) {
        if (looked.contains(record.serverName) && !reread.contains(record.serverName)) {
          records.push_back(record);
        }
      }
    }
  }
  const bool keptAny = !records.empty();
  if (!reread.empty()) {
    // A listing of every folder also forgets the files gone since the last one.
    auto fresh = reread.size() == looked.size() ? store.listIndexableTools()
                                                : store.listIndexableTools(reread);
    records.reserve(records.size() + fresh.size());
    for (auto& record : fresh) {
      if (!byName.contains(record.serverName)) continue;
      record.name = record.serverName + "__" + record.name;
      records.push_back(std::move(record));
    }
  }
  // The listing's order: by tool name, then by server (the folders' order), then as each
  // server's files are; kept and freshly read servers alike keep their own tools' order.
  const auto toolName = [](const IndexableToolRecord& record) {
    return std::string_view(record.name).substr(record.serverName.size() + 2);
  };
  if (keptAny) {
    std::stable_sort(records.begin(), records.end(),
                     [&](const IndexableToolRecord& a, const IndexableToolRecord& b) {
                       const auto nameA = toolName(a);
                       const auto nameB = toolName(b);
                       if (nameA != nameB) return nameA < nameB;
                       return a.serverName < b.serverName;
                     });
  }

  std::vector<IndexableToolRecord> catalog;
  std::unordered_map<std::string, ResolvedToolTarget> exposedToReal;
  catalog.reserve(records.size());
  exposedToReal.reserve(records.size());
  for (auto& record : records) {
    std::string originalName =
        originalToolName(byName.at(record.serverName)->tools, std::string(toolName(record)));
    exposedToReal.insert_or_assign(record.name,
                                   ResolvedToolTarget{record.serverName, std::move(originalName)});
    catalog.push_back(std::move(record));
  }
  std::set<std::string> names;
  for (const auto& server : eligible) names.insert(server.name);

  // The catalogue it replaces is freed after the lock is given back: thousands of records.
  std::vector<IndexableToolRecord> replacedCatalog;
  std::unordered_map<std::string, ResolvedToolTarget> replacedTargets;
  std::lock_guard lock(mutex_);
  if (!activeSet_) {
    activeSet_ = names;
    knownServerNames_ = names;
  }
  // Builds that read the store at the same time finish in any order: keep the latest read.
  if (ticket < installedCatalogTicket_) return;
  installedCatalogTicket_ = ticket;
  listedFolders_ = std::move(looked);
  dropFormerToolsLocked(catalog, exposedToReal);
  if (catalog != catalog_) {
    ++catalogVersion_;
    cataloguedServers_.clear();
    for (const auto& record : catalog) cataloguedServers_.insert(record.serverName);
  }
  replacedCatalog = std::exchange(catalog_, std::move(catalog));
  replacedTargets = std::exchange(exposedToReal_, std::move(exposedToReal));
  if (replaced) {
    replaced->push_back(
        std::make_shared<const std::vector<IndexableToolRecord>>(std::move(replacedCatalog)));
    replaced->push_back(std::make_shared<const std::unordered_map<std::string, ResolvedToolTarget>>(
        std::move(replacedTargets)));
  }
}

void ChildMCPOrchestrator::setIndex(Replaced* replaced) {
  std::lock_guard indexLock(indexMutex_);
  std::vector<const IndexableToolRecord*> active;
  std::vector<IndexableTool> tools;
  std::pair<std::uint64_t, std::set<std::string>> from;
  {
    std::lock_guard lock(mutex_);
    // The same tools of the same servers give the same index: a reload that changed neither
    // keeps it instead of ranking thousands of tools anew.
    from = std::make_pair(catalogVersion_, activeSet_.value_or(std::set<std::string>()));
    if (indexedFrom_ == from) return;
    if (activeSet_) {
      for (const auto& record : catalog_) {
        if (activeSet_->contains(record.serverName)) active.push_back(&record);
      }
    }
    // Made in place, on this thread: spread over threads, making the tools took as long, and
    // the index then read tools scattered over every thread's heap.
    tools.reserve(active.size());
    for (const IndexableToolRecord* record : active) {
      tools.emplace_back(record->name, record->description, record->serverName, record->schemaJSON,
                         characterCount(record->schemaJSON) / 4);
    }
  }
  auto former = simulator_.loadTools(std::move(tools));
  indexedFrom_ = std::move(from);
  if (replaced) replaced->push_back(std::move(former));
}

// Ranking ten thousand tools takes about as long as reading them; the router need not wait for
// it to answer initialize and tools/list, which only the catalogue serves. Loads and rebuilds
// after it take indexMutex_ and so wait for it, and setIndex reads the latest catalogue, so
// the index never goes back to an older one.
void ChildMCPOrchestrator::setFirstIndex() {
  if (firstIndexThread_.joinable()) firstIndexThread_.join();  // a load before this one
  std::size_t tools = 0;
  {
    std::lock_guard lock(mutex_);
    tools = catalog_.size();
  }
  if (tools < kBackgroundIndexTools) {
    setIndex();
    return;
  }
  {
    std::lock_guard lock(firstIndexMutex_);
    firstIndexPending_ = true;
  }
  const auto build = [this] {
    try {
      setIndex();
    } catch (const std::exception& error) {
      mcpLog(std::string("[Orchestrator] Failed to build the search index: ") + error.what());
    }
    {
      std::lock_guard lock(firstIndexMutex_);
      firstIndexPending_ = false;
    }
    firstIndexBuilt_.notify_all();
  };
  try {
    firstIndexThread_ = std::thread(build);
  } catch (const std::system_error&) {
    build();  // no thread to be had: build it here, as a small catalogue is
  }
}

void ChildMCPOrchestrator::awaitFirstIndex() const {
  std::unique_lock lock(firstIndexMutex_);
  firstIndexBuilt_.wait(lock, [&] { return !firstIndexPending_; });
}

bool ChildMCPOrchestrator::isReadyToSearch() const {
  {
    std::lock_guard lock(firstIndexMutex_);
    if (firstIndexPending_) return false;
  }
  return simulator_.isReadyToSearch();
}

std::vector<SemanticSearchResult> ChildMCPOrchestrator::search(std::string_view query,
                                                               std::int64_t limit) const {
  awaitFirstIndex();
  const auto topK = static_cast<int>(std::clamp<std::int64_t>(
      limit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return simulator_.search(query, topK);
}

std::vector<ClientTool> ChildMCPOrchestrator::directExposedTools(const StoreManager& store) const {
  std::set<std::string> direct;
  for (const auto& server : eligibleServers(store)) {
    if (server.exposure == ExposureMode::direct) direct.insert(server.name);
  }

  std::vector<IndexableToolRecord> records;
  {
    std::lock_guard lock(mutex_);
    if (!activeSet_) return {};
    for (const auto& record : catalog_) {
      if (direct.contains(record.serverName) && activeSet_->contains(record.serverName)) {
        records.push_back(record);
      }
    }
  }

  std::vector<ClientTool> tools;
  tools.reserve(records.size());
  for (const auto& record : records) {
    tools.push_back(
        ClientTool{record.name, record.description, listedInputSchema(record.schemaJSON)});
  }
  std::stable_sort(tools.begin(), tools.end(),
                   [](const ClientTool& a, const ClientTool& b) { return a.name < b.name; });
  return tools;
}

bool ChildMCPOrchestrator::hasEligibleDirectServer(const StoreManager& store) const {
  const auto eligible = eligibleServers(store);
  return std::any_of(eligible.begin(), eligible.end(), [](const ServerInfo& server) {
    return server.exposure == ExposureMode::direct;
  });
}

bool ChildMCPOrchestrator::isDirectTool(const std::string& prefixedName,
                                        const StoreManager& store) const {
  std::set<std::string> direct;
  for (const auto& server : eligibleServers(store)) {
    if (server.exposure == ExposureMode::direct) direct.insert(server.name);
  }

  // A scan rather than a lookup: two servers can yield the same prefixed name.
  std::lock_guard lock(mutex_);
  if (!activeSet_) return false;
  return std::any_of(catalog_.begin(), catalog_.end(), [&](const IndexableToolRecord& record) {
    return record.name == prefixedName && direct.contains(record.serverName) &&
           activeSet_->contains(record.serverName);
  });
}

std::vector<ServerListInfo> ChildMCPOrchestrator::listServers(const StoreManager& store) const {
  const auto eligible = eligibleServers(store);
  // What other sessions, the management server's harvests and the application learned.
  const auto learned = store.readDiscoveryFailures();
  std::map<std::string, std::vector<std::string>> unset;
  // An agent's local servers the user has not made theirs: no start of theirs is made for an
  // agent, whatever else was learned of them.
  const std::map<std::string, std::string> refused = unapprovedStarts(store, eligible);
  for (const auto& server : eligible) {
    if (auto names = unsetVariables(server); !names.empty()) unset[server.name] = std::move(names);
  }

  std::vector<ServerListInfo> lines;
  lines.reserve(eligible.size());
  {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::int64_t> counts;
    for (const auto& record : catalog_) ++counts[record.serverName];

    for (const auto& server : eligible) {
      const auto count = counts.find(server.name);
      const std::int64_t toolCount = count == counts.end() ? 0 : count->second;
      const bool warm = clients_.contains(server.name);
      std::optional<std::string> error;
      bool credentialRefused = false;
      std::vector<std::string> missingSecrets;
      std::map<std::string, std::string> secretCauses;
      // This session's own failure in its own words, else what another program learned; a
      // missing secret is known from the store's record, which this session's failures join.
      const auto record = learned.find(server.name);
      if (const auto found = harvestErrors_.find(server.name); found != harvestErrors_.end()) {
        // An excerpt, as the store keeps it: a server's words can be any length.
        error = DiscoveryRecord::shownReason(found->second.text);
        credentialRefused = found->second.credentialRefused;
      } else if (record != learned.end()) {
        error = record->second.reason;
        credentialRefused = record->second.credentialRefused;
      }
      const bool needsSecret =
          record != learned.end() && record->second.state == DiscoveryState::needsAuth;
      if (needsSecret) {
        missingSecrets = record->second.missingSecrets;
        secretCauses = record->second.secretCauses;
      }
      std::vector<std::string> variables;
      if (const auto names = unset.find(server.name); names != unset.end()) {
        variables = names->second;
        // Starting it here cannot work: that is what the listing says, not "activate it".
        if (!error) error = UnresolvedSecretsError::unsetVariablesText(variables);
      }
      DiscoveryState state = DiscoveryState::classify(
          DiscoveryState::Signals{toolCount, error, /*attempted=*/error.has_value() || warm,
                                  needsSecret, credentialRefused});
      // A start that got no secret (refused, absent, an unverified router) is what the listing
      // says, whatever tools an earlier start left in the cache: a call would fail the same way.
      if (needsSecret && !warm) state = DiscoveryState::needsAuth;
      // So is a start that waits for the user's approval in Varno.
      std::optional<std::string> startRefusal;
      if (const auto found = refused.find(server.name); found != refused.end()) {
        startRefusal = found->second;
        if (!warm) state = DiscoveryState::needsAuth;
      }
      ServerListInfo line{server.name,
                          listingDescription(toolCount, server),
                          !activeSet_ || activeSet_->contains(server.name),
                          warm,
                          toolCount,
                          state,
                          error};
      line.missingSecrets = std::move(missingSecrets);
      line.secretCauses = std::move(secretCauses);
      line.unsetVariables = std::move(variables);
      line.startRefusal = std::move(startRefusal);
      lines.push_back(std::move(line));
    }
  }
  std::stable_sort(
      lines.begin(), lines.end(),
      [](const ServerListInfo& a, const ServerListInfo& b) { return a.name < b.name; });
  return lines;
}

}  // namespace varno
