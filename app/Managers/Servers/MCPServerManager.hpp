#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Servers/RouterConfigJSON.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/MessageObserverList.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Managers/Vault/VaultSecretLookup.hpp"
#include "Models/MCPServer.hpp"
#include "Models/ServerNamespace.hpp"
#include "QuorlMCP/Vault/ServerStartFolder.hpp"
#include "QuorlMCPOps/HarvestResult.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/DiscoveryState.hpp"
#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The application's list of MCP servers over <home>/.agent/router_config.json. Its reads, its
// writes and its harvests all use that one store (the home folder's, never AGENT_HOME), so the
// list it shows is the list it changes.
//
// Lives on the main thread: every call and every observer runs there. Harvests run on worker
// threads and hand their outcome back through the dispatcher; the manager joins them when it
// goes away. Observers hear of every published change (servers, namespaces, tools, harvest
// state) after it happened.
//
// Failures are printed as single lines of the application's log; none is thrown to a caller.
class MCPServerManager {
 public:
  // Harvests one server into the store's schema cache; runs on a worker thread, may block and
  // may throw (an unknown name throws).
  using Harvest = std::function<std::vector<HarvestResult>(const std::string& serverName)>;

  struct Options {
    // Answers whether a vault secret exists; without one, no secret is found.
    const VaultSecretLookup* vaultSecrets = nullptr;
    // Default: the operations facade over <home>/.agent, harvestTimeLimit per server.
    Harvest harvest;
    // Whether a load reads the cached tool files on a worker: the list is published at once
    // (a server keeps the token estimate it had, a new one has none), and the estimates, the
    // switched-off tools and the tools follow once read. The application's manager does, so a
    // big store costs the window's thread nothing before the first window or at a reload.
    bool readToolsInBackground = false;
  };

  static constexpr std::chrono::seconds harvestTimeLimit{60};

  // Touches no file; loadServers() reads the configuration.
  MCPServerManager(const std::filesystem::path& home, SelfWriteGuard& guard, UserDefaults& defaults,
                   Dispatcher& dispatcher);
  MCPServerManager(const std::filesystem::path& home, SelfWriteGuard& guard, UserDefaults& defaults,
                   Dispatcher& dispatcher, Options options);
  MCPServerManager(const MCPServerManager&) = delete;
  MCPServerManager& operator=(const MCPServerManager&) = delete;

  // The application's manager for the current user's home folder, made and loaded on first
  // use. The application names its user defaults and main-thread dispatcher once, before.
  static void configureShared(UserDefaults& defaults, Dispatcher& dispatcher);
  static MCPServerManager& shared();

  std::filesystem::path routerConfigURL() const { return store_.routerConfigURL(); }
  // The store the list reads and writes.
  const StoreManager& store() const { return store_; }
  // Sorted by name (code-point order).
  const std::vector<MCPServer>& servers() const { return servers_; }
  // The cached tools of the active servers, sorted by tool name.
  const std::vector<IndexableTool>& allTools() const { return allTools_; }
  const std::vector<ServerNamespace>& namespaces() const { return namespaces_; }
  // Servers whose harvest runs.
  const std::set<std::string>& harvesting() const { return harvesting_; }
  // The last harvest error per server name.
  const std::map<std::string, std::string>& lastHarvestError() const { return lastHarvestError_; }
  // Why the server has no tools: its last harvest error here, else what another program (a
  // router session, the management server) recorded in the store when it could not start it.
  std::optional<std::string> harvestError(const std::string& name) const;
  // The variables the server's entry reads from the environment the agents run in
  // (`${env:NAME}` without a default) that the application's own environment lacks, sorted:
  // the application cannot start it, the agents' routers can.
  std::vector<std::string> agentEnvironmentVariables(const std::string& name) const;
  // The vault secrets the server's entry refers to (env, headers, url), in the order written
  // and each once, while the vault is off and none can be read; empty while it is on.
  std::vector<std::string> unreadableVaultSecrets(const std::string& name) const;
  // The servers whose entry refers to the vault secret `secret` (`${vault:NAME}` in its env,
  // headers, url or arguments) as last loaded, by name.
  std::vector<std::string> serversUsingSecret(const std::string& secret) const;
  // The server's own names of the cached tools its entry switches off (an allow-list or
  // `disabled_tools`), sorted; they are left out of allTools() and of its token estimate.
  std::vector<std::string> switchedOffTools(const std::string& name) const;
  // Whether an agent wrote the server's entry (the store's agent_added_servers.json) and the user
  // has not made it theirs since by switching it on or editing it here. Read at each load.
  bool isAgentMarked(const std::string& name) const { return agentMarks_.contains(name); }
  // The marks as the store holds them now (name to a remote's host), for a reader off the main
  // thread or between loads.
  std::map<std::string, std::string> readAgentMarks() const {
    return store_.readAgentAddedServers();
  }
  // The host of a marked remote server that is off while ~/.agent/trusted_mcp_domains.json does
  // not trust its host; nullopt for every other server. Both files are read at each load.
  std::optional<std::string> untrustedAgentHost(const MCPServer& server) const;
  // Servers for which a harvest ended since the application started.
  const std::set<std::string>& harvestAttempted() const { return harvestAttempted_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Told, with a sentence for the user, when a delete kept the item because the trash could not
  // take its copy or the item could not be removed: the screen that asked shows it.
  MessageObserverList deleteFailures;

  // Where deleted servers go; without one, deleting keeps the server.
  void setTrash(TrashSink* trash) { trash_ = trash; }
  // Where secrets are looked up; nullptr finds none.
  void setVaultSecrets(const VaultSecretLookup* vaultSecrets) { vaultSecrets_ = vaultSecrets; }
  // Looks secrets up in the vault as last loaded, and tells the observers again each time it
  // loads (a secret added or removed, the vault switched), so "Needs auth" follows the vault.
  // nullptr stops following; the vault must outlive the following.
  void followVault(VaultManager* vault);
  const VaultSecretLookup* vaultSecrets() const { return vaultSecrets_; }

  // Re-reads router_config.json and publishes its servers and namespaces, then rebuilds the
  // tool list (published in a later dispatcher step). A missing file is seeded with an empty
  // configuration and read again; a file that cannot be read or decoded lists nothing and is
  // left as it is.
  void loadServers();

  // Add a server under a free name ("<name>-restored", … when taken), reload and start its
  // harvest. Empty args, env or headers are left out of the entry. When `joinNamespace` names a
  // namespace the file holds, the server joins it in the same write (so a list showing that
  // namespace shows the new server); an unknown one is ignored. Returns the definition written,
  // under the name it was stored under; nullopt when the store refused it (logged).
  std::optional<ServerInfo> installServer(const std::string& name, const std::string& command,
                                          const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env,
                                          const std::string& joinNamespace = {});
  std::optional<ServerInfo> installRemoteServer(const std::string& name, const std::string& url,
                                                const std::map<std::string, std::string>& headers,
                                                const std::string& joinNamespace = {});

  // Takes a changed copy of a listed server (found by id) and writes its activation, exposure
  // and, for a local server, command and arguments into its own entry; every other entry and
  // field stays as the file holds it. A value whose id is no longer listed does nothing.
  // Switching a server on, or changing its command or arguments, makes it the user's: an agent's
  // mark on it is dropped (a switch off or a change of exposure keeps it). A changed command or
  // arguments drop what was learned of the former program (its cached tools, its harvest failure)
  // and harvest the new one when it is on; switching on a server imported off until its tools were
  // known harvests it.
  void updateServer(const MCPServer& server);

  // Puts the listed server's entry in the trash, then removes it from the list and from
  // router_config.json (and from the namespaces that name it), and drops the record of an agent
  // having added it. When the trash cannot take the copy, the server stays.
  void deleteServer(const std::string& id);

  // Adds `entry` under a free name derived from `name`, then reloads; starts no harvest.
  // Returns the name it was stored under, nullopt when the store refused it (logged).
  std::optional<std::string> restoreServer(const std::string& name, const MCPServerJSON& entry);
  // restoreServer's write without the reload: touches only router_config.json (under its lock),
  // so it may run off the main thread; loadServers() then publishes the server.
  std::optional<std::string> writeRestoredServer(const std::string& name,
                                                 const MCPServerJSON& entry) const;
  // The same for an entry an agent wrote on another computer (a pulled or imported record that
  // carries the mark): it is stored switched off and marked under the name it gets, in the same
  // locked write, so it never stands here unmarked.
  std::optional<std::string> writeAgentMarkedServer(const std::string& name,
                                                    const MCPServerJSON& entry) const;

  // Starts a harvest of the server on a worker thread and returns at once; its outcome is
  // recorded, and the list reloaded, on the dispatcher.
  void harvestTools(const std::string& name);
  // Counts the changes of the server's entry (what it runs, where, with what) seen by the loads
  // since the application started: what was learned of an earlier count says nothing of the
  // server as it is now.
  std::uint64_t definitionVersion(const std::string& name) const;
  // Records the outcome of one harvest in harvestAttempted and lastHarvestError. With the
  // definitionVersion the harvest started at, an outcome of a definition changed meanwhile is
  // dropped: its tools are unknown until the next connection.
  void recordHarvest(const HarvestResult& result,
                     std::optional<std::uint64_t> startedAtVersion = std::nullopt);

  // What the router withholds from the server's process: the variables only other servers name
  // (StoreManager::variablesWithheldFrom).
  std::set<std::string> variablesWithheldFrom(const std::string& name) const {
    return store_.variablesWithheldFrom(name);
  }

  // Where the router will run the local server `name` as last loaded (serverStartFolder); none
  // for a remote or unknown one.
  std::optional<ServerStartFolder> startFolderOf(const std::string& name) const;
  // The entry's `cwd` as last loaded; none when it names none.
  std::optional<std::string> chosenFolderOf(const std::string& name) const;
  // Stores the folder the user chose for the server (none or empty: the router chooses) and
  // reloads the list; false (logged) when the file cannot be changed.
  bool setStartFolder(const std::string& name, const std::optional<std::string>& cwd);

  // The state the screens show for a server that shows `toolCount` tools.
  DiscoveryState discoveryState(const MCPServer& server, std::int64_t toolCount) const;

  // The names of the ${vault:NAME} references in a text, in order; an unterminated reference
  // gives none, an empty one gives "".
  static std::vector<std::string> vaultRefNames(std::string_view text);

  // Blocks until every harvest worker started so far has handed its outcome to the dispatcher.
  void waitForHarvestWorkers() { work_.waitForWorkers(); }

  // Whether the last load read the file; after a failed one the list is empty, which says
  // nothing about which servers exist.
  bool lastLoadSucceeded() const { return lastLoadedConfig_.has_value(); }

 private:
  void loadServers(bool seedWhenMissing);
  void seedDefaultConfig();
  static std::string inferType(const std::string& name);
  void publishLoaded(RouterConfigJSON config);
  // One locked read-change-write of router_config.json, announced to the write guard. Throws
  // when the file exists but cannot be read or decoded (it is then left untouched) and when the
  // result does not validate.
  void changeConfig(const std::function<bool(RouterConfig&)>& change) const;
  // How addUnderFreeName leaves the agent's mark of the name it stores under.
  enum class AgentMarkWrite {
    // The user's own add: a mark left under that name (by an agent's change that did not
    // happen) is dropped.
    clear,
    // An entry an agent wrote: it is marked, with the host its url names.
    mark,
  };
  // Adds the entry under the first free name for `name` and returns that name; the mark is
  // written inside the same locked change, before the file. Throws what changeConfig throws
  // and what the mark's write throws (then nothing is added).
  std::string addUnderFreeName(const std::string& name, const ServerEntry& entry,
                               const std::string& joinNamespace = {},
                               AgentMarkWrite mark = AgentMarkWrite::clear) const;
  std::optional<ServerInfo> install(const std::string& name, const ServerEntry& entry,
                                    const char* failure, const std::string& joinNamespace);
  // Runs `change` on the file's entry of `name`; "Failed to save router configurations: …"
  // (and false) when the file cannot be changed or no longer holds the server.
  bool saveEntry(const std::string& name, const std::function<void(RouterConfig&)>& change);
  // Drops the server's line from agent_added_servers.json; a failure is logged.
  void forgetAgentAdded(const std::string& name);

  void finishHarvest(const std::string& name, std::uint64_t startedAtVersion,
                     const std::optional<std::vector<HarvestResult>>& results);
  // Forgets what was learned here of the servers whose entry the load changed or brought back.
  void forgetRedefined(const RouterConfigJSON& loaded);
  bool hasUnresolvedSecret(const std::string& name) const;
  std::optional<std::filesystem::path> schemaDirectory(const std::string& name) const;
  // Reads the server's cached schema files once: returns its token estimate and, when `tools` is
  // given, adds the tools they describe to it. Tools the entry switches off count for neither;
  // their names go to `switchedOff`.
  std::int64_t readSchemaFolder(const std::string& name, const ServerEntry& entry,
                                std::vector<IndexableTool>* tools,
                                std::vector<std::string>& switchedOff) const;
  // Hands the tools read by a load to the registry, once the load's notification is over.
  void publishTools(std::vector<IndexableTool> tools);
  // What a load reads from the cached tool files of the configured servers.
  struct ToolRead {
    std::map<std::string, std::int64_t> estimatedTokens;
    std::map<std::string, std::vector<std::string>> switchedOffTools;
    std::vector<IndexableTool> tools;
  };
  // Reads every configured server's cache; touches nothing of the manager, so it may run on a
  // worker.
  ToolRead readTools(const RouterConfigJSON& config) const;
  // Publishes what readTools found: the estimates, the switched-off tools, then the tools.
  void publishToolRead(ToolRead read);

  std::filesystem::path home_;
  StoreManager store_;
  SelfWriteGuard& guard_;
  UserDefaults& defaults_;
  Harvest harvest_;
  const VaultSecretLookup* vaultSecrets_;
  VaultManager* followedVault_ = nullptr;
  ObserverList::Token followedVaultToken_ = 0;
  TrashSink* trash_ = nullptr;

  std::optional<RouterConfigJSON> lastLoadedConfig_;
  std::vector<MCPServer> servers_;
  std::vector<IndexableTool> allTools_;
  std::vector<ServerNamespace> namespaces_;
  std::set<std::string> harvesting_;
  std::map<std::string, std::string> lastHarvestError_;
  // The servers whose last harvest here was refused a credential (HarvestResult's fact).
  std::set<std::string> refusedCredential_;
  // What other programs recorded in the store about servers they could not start, at the last
  // load.
  std::map<std::string, DiscoveryRecord> learnedFailures_;
  std::map<std::string, std::vector<std::string>> switchedOffTools_;
  // The servers an agent wrote, with the host a remote's url named (empty for a local one).
  std::map<std::string, std::string> agentMarks_;
  // The hosts the user trusts, from the home folder's trusted-domains file.
  std::vector<std::string> trustedHosts_;
  std::set<std::string> harvestAttempted_;
  std::map<std::string, std::uint64_t> definitionVersions_;
  ObserverList observers_;
  bool readToolsInBackground_ = false;
  // Counts the loads, so a read of the cache that a later load overtook is dropped.
  std::uint64_t toolReadGeneration_ = 0;

  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork work_;
};

}  // namespace varno
