#include <sys/stat.h>

#include <algorithm>
#include <iterator>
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
#include "QuorlMCPStore/Process/WorkCounters.hpp"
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

namespace {

// A catalogued record's tool name: its prefixed name without "<server>__".
std::string_view toolNameOf(const IndexableToolRecord& record) {
  return std::string_view(record.name).substr(record.serverName.size() + 2);
}

// The listing's order: by tool name, then by server.
bool listedBefore(const IndexableToolRecord& a, const IndexableToolRecord& b) {
  const auto nameA = toolNameOf(a);
  const auto nameB = toolNameOf(b);
  if (nameA != nameB) return nameA < nameB;
  return a.serverName < b.serverName;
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
  CatalogParts parts;        // the new catalogue's, so far those kept as they are
  CatalogParts formerParts;  // what the installed catalogue holds of the servers read again
  std::vector<CatalogEntry> catalog;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, folder] : looked) {
      const auto seen = listedFolders_.find(name);
      const bool unchanged = seen != listedFolders_.end() && seen->second.settled &&
                             seen->second.stamp == folder.stamp &&
                             seen->second.definition == folder.definition &&
                             !formerTools_.contains(name);
      const auto part = catalogParts_.find(name);
      if (!unchanged) {
        reread.insert(name);
        if (part != catalogParts_.end()) formerParts.insert(*part);
      } else if (part != catalogParts_.end()) {
        parts.insert(*part);
      }
    }
    // The kept servers' records keep their places; the parts held hold them alive.
    if (reread.size() < looked.size()) {
      std::vector<const ServerCatalog*> gone;
      for (const auto& [name, part] : catalogParts_) {
        if (!parts.contains(name)) gone.push_back(part.get());
      }
      std::sort(gone.begin(), gone.end());
      catalog.reserve(catalog_.size());
      for (const CatalogEntry& entry : catalog_) {
        if (!std::binary_search(gone.begin(), gone.end(), entry.part)) catalog.push_back(entry);
      }
    }
  }
  if (!reread.empty()) {
    // A listing of every folder also forgets the files gone since the last one.
    auto fresh = reread.size() == looked.size() ? store.listIndexableTools()
                                                : store.listIndexableTools(reread);
    WorkCounters::countCatalogRecordsMade(fresh.size());
    // The listing comes in the catalogue's order (by tool name, then by server, then as each
    // server's files are), so each server's records, and the entries of all, are in order as
    // they come.
    // Each server read gets a number in order of first appearance; `listed` names every record
    // by its server's number and its place among that server's records.
    std::map<std::string, std::uint32_t> numbers;
    std::vector<std::pair<std::string, ServerCatalog>> byServer;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
    listed.reserve(fresh.size());
    for (auto& record : fresh) {
      const auto server = byName.find(record.serverName);
      if (server == byName.end()) continue;
      const auto [number, added] =
          numbers.try_emplace(record.serverName, static_cast<std::uint32_t>(byServer.size()));
      if (added) byServer.emplace_back(record.serverName, ServerCatalog{});
      ServerCatalog& part = byServer[number->second].second;
      listed.emplace_back(number->second, static_cast<std::uint32_t>(part.records.size()));
      part.originalNames.push_back(originalToolName(server->second->tools, record.name));
      record.name = record.serverName + "__" + record.name;
      part.records.push_back(std::move(record));
    }
    std::vector<const ServerCatalog*> made;
    made.reserve(byServer.size());
    for (auto& [name, part] : byServer) {
      // Read again but the same: the part already made, and what the index learned from it.
      std::shared_ptr<const ServerCatalog> kept;
      if (const auto former = formerParts.find(name);
          former != formerParts.end() && *former->second == part) {
        kept = former->second;
      } else {
        kept = std::make_shared<const ServerCatalog>(std::move(part));
      }
      made.push_back(kept.get());
      parts.insert_or_assign(name, std::move(kept));
    }
    std::vector<CatalogEntry> added;
    added.reserve(listed.size());
    for (const auto& [number, index] : listed) added.push_back({made[number], index});
    const auto entryBefore = [](const CatalogEntry& a, const CatalogEntry& b) {
      return listedBefore(a.record(), b.record());
    };
    std::vector<CatalogEntry> merged;
    merged.reserve(catalog.size() + added.size());
    std::merge(catalog.begin(), catalog.end(), added.begin(), added.end(),
               std::back_inserter(merged), entryBefore);
    catalog = std::move(merged);
  }

  std::set<std::string> names;
  for (const auto& server : eligible) names.insert(server.name);

  // The catalogue it replaces is freed after the lock is given back.
  CatalogParts replacedParts;
  std::vector<CatalogEntry> replacedCatalog;
  std::lock_guard lock(mutex_);
  if (!activeSet_) {
    activeSet_ = names;
    knownServerNames_ = names;
  }
  // Builds that read the store at the same time finish in any order: keep the latest read.
  if (ticket < installedCatalogTicket_) return;
  installedCatalogTicket_ = ticket;
  listedFolders_ = std::move(looked);
  dropFormerToolsLocked(parts, catalog);
  std::set<std::string> touched;
  for (const auto& [name, part] : catalogParts_) {
    const auto now = parts.find(name);
    if (now == parts.end() || now->second != part) touched.insert(name);
  }
  for (const auto& [name, part] : parts) {
    if (!catalogParts_.contains(name)) touched.insert(name);
  }
  if (!touched.empty()) ++catalogVersion_;
  replacedParts = std::exchange(catalogParts_, std::move(parts));
  replacedCatalog = std::exchange(catalog_, std::move(catalog));
  retargetLocked(touched, replacedParts);
  if (replaced) {
    replaced->push_back(std::make_shared<const CatalogParts>(std::move(replacedParts)));
    replaced->push_back(
        std::make_shared<const std::vector<CatalogEntry>>(std::move(replacedCatalog)));
  }
}

void ChildMCPOrchestrator::retargetLocked(const std::set<std::string>& touched,
                                          const CatalogParts& was) {
  if (touched.size() * 4 >= catalogParts_.size() + was.size()) {
    // Most servers changed (a start, a new namespace): made anew in the catalogue's order, the
    // last record of a name winning.
    exposedToReal_.clear();
    exposedToReal_.reserve(catalog_.size());
    for (const CatalogEntry& entry : catalog_) {
      exposedToReal_.insert_or_assign(
          entry.record().name,
          ResolvedToolTarget{entry.record().serverName, entry.part->originalNames[entry.index]});
    }
    return;
  }
  std::vector<std::string_view> names;
  for (const CatalogParts* parts : {&was, static_cast<const CatalogParts*>(&catalogParts_)}) {
    for (const auto& name : touched) {
      const auto part = parts->find(name);
      if (part == parts->end()) continue;
      for (const auto& record : part->second->records) names.push_back(record.name);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string_view name : names) {
    // Two servers can give the same prefixed name ("a" with "b__c", "a__b" with "c"): it goes
    // to the record last in the catalogue's order, the greatest tool name, then server.
    const ServerCatalog* best = nullptr;
    std::size_t bestIndex = 0;
    for (std::size_t at = name.find("__"); at != std::string::npos; at = name.find("__", at + 1)) {
      const auto part = catalogParts_.find(std::string(name.substr(0, at)));
      if (part == catalogParts_.end()) continue;
      const auto& records = part->second->records;
      const std::string_view tool = name.substr(at + 2);
      // The records are in tool name order: the last one of this name.
      const auto end = std::partition_point(records.begin(), records.end(),
                                            [&](const auto& r) { return toolNameOf(r) <= tool; });
      if (end == records.begin() || std::prev(end)->name != name) continue;
      const auto index = static_cast<std::size_t>(std::prev(end) - records.begin());
      if (best == nullptr || listedBefore(best->records[bestIndex], records[index])) {
        best = part->second.get();
        bestIndex = index;
      }
    }
    if (best == nullptr) {
      exposedToReal_.erase(std::string(name));
    } else {
      exposedToReal_.insert_or_assign(
          std::string(name),
          ResolvedToolTarget{best->records[bestIndex].serverName, best->originalNames[bestIndex]});
    }
  }
}

void ChildMCPOrchestrator::setIndex(Replaced* replaced) {
  std::lock_guard indexLock(indexMutex_);
  std::vector<std::pair<std::string, std::shared_ptr<const ServerCatalog>>> active;
  std::vector<RankingSnapshotItem> order;
  std::pair<std::uint64_t, std::set<std::string>> from;
  {
    std::lock_guard lock(mutex_);
    // The same tools of the same servers give the same index: a reload that changed neither
    // keeps it instead of ranking thousands of tools anew.
    from = std::make_pair(catalogVersion_, activeSet_.value_or(std::set<std::string>()));
    if (indexedFrom_ == from) return;
    std::unordered_map<const ServerCatalog*, std::uint32_t> groupOf;
    if (activeSet_) {
      for (const auto& [name, part] : catalogParts_) {
        if (!activeSet_->contains(name)) continue;
        groupOf.emplace(part.get(), static_cast<std::uint32_t>(active.size()));
        active.emplace_back(name, part);
      }
    }
    order.reserve(catalog_.size());
    for (const CatalogEntry& entry : catalog_) {
      if (const auto group = groupOf.find(entry.part); group != groupOf.end()) {
        order.push_back({group->second, entry.index});
      }
    }
  }
  // Only the servers whose part is new to the index are analysed; the parts held keep their
  // records alive while the tools are made from them, here on this thread: spread over threads,
  // making the tools took as long, and the index then read tools scattered over every heap.
  std::vector<std::shared_ptr<const AnalysedTools>> groups(active.size());
  std::vector<std::size_t> fresh;  // the active servers analysed now, analysed together
  std::vector<std::vector<IndexableTool>> toolsOfFresh;
  for (std::size_t server = 0; server < active.size(); ++server) {
    const auto& [name, part] = active[server];
    if (const auto seen = indexedServers_.find(name);
        seen != indexedServers_.end() && seen->second.part == part) {
      groups[server] = seen->second.analysis;
      continue;
    }
    std::vector<IndexableTool>& tools = toolsOfFresh.emplace_back();
    tools.reserve(part->records.size());
    for (const IndexableToolRecord& record : part->records) {
      tools.emplace_back(record.name, record.description, record.serverName, record.schemaJSON,
                         characterCount(record.schemaJSON) / 4);
    }
    fresh.push_back(server);
  }
  if (!fresh.empty()) {
    auto analysed = AnalysedTools::analyse(std::move(toolsOfFresh));
    for (std::size_t at = 0; at < fresh.size(); ++at) groups[fresh[at]] = std::move(analysed[at]);
  }
  std::map<std::string, IndexedServer> indexed;
  for (std::size_t server = 0; server < active.size(); ++server) {
    indexed.emplace(std::move(active[server].first),
                    IndexedServer{std::move(active[server].second), groups[server]});
  }
  auto former = simulator_.loadAnalysed(std::move(groups), std::move(order));
  indexedFrom_ = std::move(from);
  // A server switched off or released leaves the index with its analysis.
  indexedServers_ = std::move(indexed);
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
    for (const CatalogEntry& entry : catalog_) {
      const IndexableToolRecord& record = entry.record();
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
  return std::any_of(catalog_.begin(), catalog_.end(), [&](const CatalogEntry& entry) {
    const IndexableToolRecord& record = entry.record();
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
    for (const auto& [name, part] : catalogParts_) {
      counts[name] = static_cast<std::int64_t>(part->records.size());
    }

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
