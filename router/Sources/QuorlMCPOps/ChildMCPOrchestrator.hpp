#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QuorlMCP/Client/ClientTool.hpp"
#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Loop/EventLoop.hpp"
#include "QuorlMCPOps/HarvestResult.hpp"
#include "QuorlMCPOps/ServerListInfo.hpp"
#include "QuorlMCPOps/TaskScheduler.hpp"
#include "QuorlMCPOps/UsageRecorder.hpp"
#include "QuorlMCPStore/Files/FileStamp.hpp"
#include "QuorlMCPStore/Ranking/AnalysedTools.hpp"
#include "QuorlMCPStore/Ranking/IndexableToolRecord.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "QuorlMCPStore/Ranking/SemanticSearchResult.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// What a router knows about its child servers during one client session:
// - the catalogue: every cached tool of every eligible server (active, in the namespace, not
//   the router's own entry) under its prefixed name "<server>__<tool>";
// - the session's active set (starts as every eligible server; use_server adds, release_server
//   removes, a store change adds newly eligible servers and drops servers no longer eligible;
//   never written to the store);
// - the ranking index over the active servers' tools;
// - the warm children, at most one live client per server, each closed by an idle timer;
// - the last harvest failure of each server;
// - each server's definition as last seen (what it runs or reaches). A server whose definition
//   changes starts clean: its child is ended, its harvest failure forgotten, and its cached
//   tools, the former server's, are left out for as long as the store holds just those.
//
// Threads: every operation may be called from any thread, concurrently. The state sits under
// one mutex that is never held across a child call, a connection, a harvest, a close or a
// store read. Operations that talk to children block their caller.
//
// Children: a child is reaped `idleMs` after the later of its last hand-out and the end of its
// last call, and never while a call to it is in flight. Concurrent first uses of one cold
// server share one pending connection, so no child is ever left without an owner.
//
// Call order: loadFromStore once, then the rest in any order, shutdown last. Destroying the
// orchestrator closes every child still warm.
class ChildMCPOrchestrator {
 public:
  // How long the harvest of one direct server may take at load or rebuild, so a server that
  // never answers cannot keep the router from serving.
  static constexpr std::chrono::milliseconds kDirectHarvestLimit{60000};
  // How long a child may take to list its tools when they are learned on its connection (after
  // a call, or for use_server).
  static constexpr std::chrono::milliseconds kLearnToolsLimit{10000};

  // No I/O but reading this process's working folder (the project servers switched off there
  // are not eligible in). A negative idle time counts as 0, one too long for the clock as "never".
  // Without a scheduler the idle timers run on a thread of the orchestrator's own.
  ChildMCPOrchestrator(std::optional<std::string> namespaceName, std::int64_t idleMs,
                       std::unique_ptr<TaskScheduler> scheduler = nullptr,
                       std::chrono::milliseconds directHarvestLimit = kDirectHarvestLimit,
                       std::chrono::milliseconds learnToolsLimit = kLearnToolsLimit);
  ~ChildMCPOrchestrator();

  ChildMCPOrchestrator(const ChildMCPOrchestrator&) = delete;
  ChildMCPOrchestrator& operator=(const ChildMCPOrchestrator&) = delete;

  const std::optional<std::string>& namespaceName() const { return namespace_; }
  std::int64_t idleMs() const { return idleMs_; }

  // --- Catalogue -------------------------------------------------------------------------
  // At router start: ensures the scaffold (a failure is ignored), builds the catalogue, the
  // active set and the index, then harvests direct servers that have nothing cached. The index
  // of a catalogue of kBackgroundIndexTools tools or more is built on a thread of its own, so
  // the router can answer while it is made; a search waits for it.
  void loadFromStore(const StoreManager& store);
  static constexpr std::size_t kBackgroundIndexTools = 1000;
  // What a rebuild replaced: the former catalogue and index. Freeing thousands of tools is a
  // good part of a reload, so a caller about to tell clients of the change drops this after.
  using Replaced = std::vector<std::shared_ptr<const void>>;
  // After a change of router_config.json: newly eligible servers join the active set, servers
  // no longer eligible leave it, released servers that stay eligible stay released; then the
  // catalogue and index are rebuilt and missing direct schemas harvested. Warm children are
  // left alone.
  Replaced rebuild(const StoreManager& store);
  // Harvests (as "QuorlMCPHarvest-<name>") every eligible direct server without catalogue
  // records, logging "[Orchestrator] Direct server \"<name>\" has no cached schema.
  // Harvesting...", then rebuilds the catalogue and the index. Each harvest is given the direct
  // harvest limit; one that runs out is recorded as that server's harvest error (its child is
  // ended) and the others go on.
  void ensureDirectSchemasCached(const StoreManager& store);

  // The ranked tools of the active servers; served from the index, starts nothing.
  std::vector<SemanticSearchResult> search(std::string_view query, std::int64_t limit) const;
  // Whether search() would return without waiting for an index being built or preparing one
  // on first use: it then costs only its ranking.
  bool isReadyToSearch() const;
  // The tools of active, eligible direct servers as `tools/list` shows them, sorted by name.
  std::vector<ClientTool> directExposedTools(const StoreManager& store) const;
  bool isDirectTool(const std::string& prefixedName, const StoreManager& store) const;
  // Whether an eligible server shows its tools directly; reads only the configuration.
  bool hasEligibleDirectServer(const StoreManager& store) const;
  // One line per eligible server, sorted by name.
  std::vector<ServerListInfo> listServers(const StoreManager& store) const;

  // --- Children ------------------------------------------------------------------------
  // Before any child starts: local children's standard output is read on `loop`, so their
  // replies are handled on its thread (see takeWarmCall). The loop outlives the children.
  void readChildrenOn(EventLoop& loop) { loop_ = &loop; }

  // When there is an eligible server, readies what the first routed call needs (the threads that
  // count uses and reap idle children; for a local child, in the background, what starting it
  // needs), so the first call to a cold server waits only for its own child. Returns at once;
  // does nothing the second time.
  void prepareForChildren(const StoreManager& store);

  // A routed call on a warm child whose replies come on the event loop: its child is held
  // for it (no idle reaping) until sendWarmCall's handler has run.
  struct WarmCall {
    std::shared_ptr<MCPClient> client;
    std::string serverName;
    std::string originalName;
    std::uint64_t generation = 0;
  };
  // The call callTool would make, when it needs no waiting: the name resolves, the server is
  // eligible and active, and its child is warm, read on the loop and still reading. nullopt
  // (with nothing changed) for everything else, which callTool then handles in full.
  std::optional<WarmCall> takeWarmCall(const std::string& prefixedName, const StoreManager& store);
  // Counts the use and sends the call without waiting; `done` gets the outcome exactly once
  // (on the loop's thread when the child replies), with the child handed back first.
  void sendWarmCall(WarmCall call, const std::string& prefixedName,
                    std::optional<AnyCodable> arguments, const StoreManager& store,
                    MCPClient::CallToolHandler done);

  // One routed call: resolves the name (catalogue first, else by the longest server name),
  // checks eligibility and the active set (a server added to the store since the session last
  // read it joins at once), warms the child if needed, counts the use, calls the child's own
  // tool name. When it succeeds and nothing of its server is catalogued, the child's tool list
  // is recorded in the store's schema cache (only when that differs) and catalogued. Errors of its
  // own are ToolTargetError (invalid name, "not eligible", a tool switched off by its override) and
  // MCPError::connectionFailed ("not active in this session"); connection and call failures pass
  // through unchanged. A failed call leaves the child warm.
  MCPCallToolResult callTool(const std::string& prefixedName, std::optional<AnyCodable> arguments,
                             const StoreManager& store);
  // Adds an eligible server to the session and warms it, harvesting it first when nothing of it
  // is cached. Returns its prefixed tool names, sorted. The server stays active even when its
  // child then fails to connect (that error is thrown).
  std::vector<std::string> useServer(const std::string& serverName, const StoreManager& store);
  // Drops a server from the session and reaps its child; never fails, reads no store. False
  // when the session did not hold the name (released before, or no server of this session).
  bool releaseServer(const std::string& serverName);
  // The warm client of a server, or a new connection under `clientName`; restarts the idle
  // timer. A failed connection leaves the server cold and is thrown unchanged.
  std::shared_ptr<MCPClient> getClient(const ServerInfo& server, const std::string& clientName,
                                       const StoreManager& store);
  // Closes a server's warm child, logging "[Orchestrator] Reaping child server: <name> due to
  // idle timeout"; nothing when it is cold.
  void reap(const std::string& serverName);
  // Reaps every warm child, one after another, then writes the counted uses still pending.
  void shutdown();
  // Routed calls count their use in usage.json a moment after they started (off the call's
  // path); this returns once every use counted so far is written.
  void flushUsage() { usage_.flush(); }

  // --- Eligibility: what this router may start (switched on, in its namespace, not itself,
  // not switched off for its project) ---
  std::vector<ServerInfo> eligibleServers(const StoreManager& store) const;
  std::optional<ServerInfo> findEligible(const StoreManager& store, const std::string& name) const;
  // "Server \"<name>\" is not eligible (…)", naming the namespace when there is one.
  std::string notEligibleText(const std::string& serverName) const;

  // --- Observation (for the listing's callers and for tests) -------------------------------
  std::optional<std::set<std::string>> activeSet() const;
  std::set<std::string> warmServers() const;
  std::vector<IndexableToolRecord> catalog() const;
  std::map<std::string, std::string> harvestErrors() const;

 private:
  struct ResolvedToolTarget {
    std::string serverName;
    std::string originalName;
    bool catalogued = true;  // else originalName is the name called, before overrides
  };
  struct WarmChild {
    std::shared_ptr<MCPClient> client;
    std::uint64_t generation = 0;        // tells this connection from a later one of the server
    int callsInFlight = 0;               // while above 0 the idle timer does not run
    TaskScheduler::TaskId idleTask = 0;  // 0: no timer pending
    std::uint64_t idleToken = 0;         // which timer may still reap this child
    bool readOnLoop = false;             // its replies come on the event loop's thread
  };
  class CallLease;
  // The catalogue is kept by server: a part never changes once made, so a rebuild makes only the
  // parts of the servers it read again and keeps every other part, with what the index learned
  // from it. Only servers with tools have a part.
  struct ServerCatalog {
    std::vector<IndexableToolRecord>
        records;                             // the catalogue's order: by tool name, then as listed
    std::vector<std::string> originalNames;  // each record's tool as the server names it
    bool operator==(const ServerCatalog&) const = default;
  };
  using CatalogParts = std::map<std::string, std::shared_ptr<const ServerCatalog>>;
  struct CatalogEntry {
    const ServerCatalog* part;
    std::uint32_t index;
    const IndexableToolRecord& record() const { return part->records[index]; }
  };

  // Remembers each server's definition; those that differ from the one seen before start
  // clean (see the class comment). True when any did. Reads no store.
  bool noteDefinitions(const std::vector<ServerInfo>& servers);
  // Whether `server` is defined as the session last saw it (or was never seen).
  bool isDefinedAsSeenLocked(const ServerInfo& server) const;
  // Leaves out of `catalog` the tools of redefined servers that are still exactly the former
  // server's, and forgets the servers whose cached tools have changed since.
  void dropFormerToolsLocked(CatalogParts& parts, std::vector<CatalogEntry>& catalog);
  // Points every prefixed name the servers `touched` have (in `was` or in catalogParts_) at the
  // record that holds it last in the catalogue's order, or forgets it when none does.
  void retargetLocked(const std::set<std::string>& touched, const CatalogParts& was);
  // After a successful call on the child of `generation`: records the tools of a server the
  // catalogue has none of, when that child is still the server's current one. Once per
  // definition, unless `again` (an agent's explicit use_server). A listing that fails is this
  // session's failure of the server, as a failed harvest is, and is given back.
  std::exception_ptr learnTools(const ServerInfo& server, MCPClient& client,
                                std::uint64_t generation, const StoreManager& store,
                                bool again = false);
  std::optional<ResolvedToolTarget> resolveTarget(const std::string& prefixedName,
                                                  const StoreManager& store) const;
  // Maps an uncatalogued target's tool name through the server's name overrides.
  static void followOverrides(ResolvedToolTarget& target, const ServerInfo& server);
  // The harvest part of ensureDirectSchemasCached; true when any harvest ran, so the catalogue
  // and index only need building again then.
  bool harvestMissingDirectSchemas(const StoreManager& store);
  // Each puts what it replaced into `replaced` when given one, else frees it before returning.
  void rebuildCatalog(const StoreManager& store, Replaced* replaced = nullptr);
  void setIndex(Replaced* replaced = nullptr);
  // The first index, in the background when the catalogue is large.
  void setFirstIndex();
  void awaitFirstIndex() const;
  void recordHarvest(const std::vector<HarvestResult>& results);
  void harvestAndRecord(const StoreManager& store, const std::string& serverName,
                        std::string_view failureLogPrefix,
                        std::optional<std::chrono::milliseconds> timeLimit);
  bool hasCatalogRecordsLocked(const std::string& serverName) const;

  // Hands out the warm client (connecting first when cold); `forCall` holds off the idle timer
  // until the matching endCall.
  std::pair<std::shared_ptr<MCPClient>, std::uint64_t> acquire(const ServerInfo& server,
                                                               const std::string& clientName,
                                                               bool forCall,
                                                               const StoreManager& store);
  // acquire() as the session's own client, recording a failure to start in the store, so every
  // session and the application see why the server cannot be used.
  std::pair<std::shared_ptr<MCPClient>, std::uint64_t> acquireRecordingFailure(
      const ServerInfo& server, bool forCall, const StoreManager& store);
  void handOutLocked(WarmChild& child, const std::string& serverName, bool forCall);
  void endCall(const std::string& serverName, std::uint64_t generation);
  void resetIdleTimerLocked(WarmChild& child, const std::string& serverName);
  void cancelIdleTimerLocked(WarmChild& child);
  void idleTimerFired(const std::string& serverName, std::uint64_t token);
  void closeReaped(const std::string& serverName, std::shared_ptr<MCPClient> client);
  // Drops the warm child `ended` stands for, if it is still the one under that name.
  void dropEnded(const std::string& serverName, const std::weak_ptr<MCPClient>& ended);

  const std::optional<std::string> namespace_;
  const std::int64_t idleMs_;
  const std::chrono::milliseconds directHarvestLimit_;
  const std::chrono::milliseconds learnToolsLimit_;
  // The folder the router was started in: a server switched off for that project (its
  // disabledInProjects) is not eligible here.
  const std::filesystem::path startFolder_;
  EventLoop* loop_ = nullptr;

  mutable std::mutex mutex_;
  std::map<std::string, WarmChild> clients_;
  // Connections being made: later callers for the same server wait for this one.
  std::map<std::string, std::shared_future<void>> pending_;
  CatalogParts catalogParts_;
  // Every record of catalogParts_ in the listing's order: by tool name, then by server.
  std::vector<CatalogEntry> catalog_;
  std::unordered_map<std::string, ResolvedToolTarget> exposedToReal_;
  std::optional<std::set<std::string>> activeSet_;
  std::set<std::string> knownServerNames_;
  // This session's own failure of a server: its words, and whether it was a refused credential
  // (which the words never decide).
  struct SessionFailure {
    std::string text;
    bool credentialRefused = false;
  };
  std::map<std::string, SessionFailure> harvestErrors_;
  // Every server's definition as last seen; kept after a server leaves, so one added back
  // under its name with another definition starts clean too.
  std::map<std::string, ServerInfo> definitions_;
  // Redefined servers, with the catalogued tools they had when the change was seen.
  std::map<std::string, std::vector<IndexableToolRecord>> formerTools_;
  // Servers whose tools a call has already tried to learn, since their last change.
  std::set<std::string> learnedTools_;
  // Children of a former definition still finishing calls, by generation; each is closed when
  // its last call ends.
  std::map<std::uint64_t, WarmChild> retired_;
  std::uint64_t nextGeneration_ = 1;
  bool preparedForChildren_ = false;
  std::uint64_t nextIdleToken_ = 1;
  std::uint64_t nextCatalogTicket_ = 1;
  std::uint64_t installedCatalogTicket_ = 0;
  // What the installed catalogue read of each eligible server's schema folder: the folder's
  // stamp (none: no folder), taken before the read, whether it had settled then, and the
  // definition it was read for. The store writes a cache by renaming files into the folder, so a
  // settled stamp that still matches, for the same definition, means the folder holds what the
  // catalogue has: a later build takes those tools from the catalogue without looking at a file.
  struct ListedFolder {
    std::optional<FileStamp> stamp;
    bool settled = false;
    ServerInfo definition;
  };
  std::map<std::string, ListedFolder> listedFolders_;
  // Counts the installed catalogues that differ from the one before, so a reload that changed
  // no tool keeps the index it has.
  std::uint64_t catalogVersion_ = 0;

  // Serialises index loads so an older view never replaces a newer one; held for CPU work only.
  std::mutex indexMutex_;
  SemanticIndexSimulator simulator_;
  // What the index was last loaded from (under indexMutex_): the catalogue's version and the
  // active servers; nullopt before the first load.
  std::optional<std::pair<std::uint64_t, std::set<std::string>>> indexedFrom_;
  // What the index learned from each active server's catalogue part (under indexMutex_), reused
  // for as long as the part is the catalogue's.
  struct IndexedServer {
    std::shared_ptr<const ServerCatalog> part;
    std::shared_ptr<const AnalysedTools> analysis;
  };
  std::map<std::string, IndexedServer> indexedServers_;
  // The first index being built in the background; joined before anything else is destroyed.
  mutable std::mutex firstIndexMutex_;
  mutable std::condition_variable firstIndexBuilt_;
  bool firstIndexPending_ = false;
  std::thread firstIndexThread_;

  UsageRecorder usage_;

  // Last, so it goes first: its thread stops before the state its tasks touch.
  std::unique_ptr<TaskScheduler> scheduler_;
};

}  // namespace varno
