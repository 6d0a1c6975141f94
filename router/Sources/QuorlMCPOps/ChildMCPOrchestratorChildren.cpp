#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/DiscoveryFailure.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/PrefixedToolName.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"

namespace varno {

// Marks one call in flight on a warm child for as long as it lives; its end restarts the
// child's idle timer.
class ChildMCPOrchestrator::CallLease {
 public:
  CallLease(ChildMCPOrchestrator& owner, std::string serverName, std::uint64_t generation)
      : owner_(owner), serverName_(std::move(serverName)), generation_(generation) {}
  ~CallLease() { owner_.endCall(serverName_, generation_); }
  CallLease(const CallLease&) = delete;
  CallLease& operator=(const CallLease&) = delete;

 private:
  ChildMCPOrchestrator& owner_;
  std::string serverName_;
  std::uint64_t generation_;
};

namespace {

// Whether a schema folder holds exactly these tools, as the cache writes them.
bool cachedToolsEqual(const std::filesystem::path& folder,
                      const std::vector<ToolDefinition>& tools) {
  std::multiset<std::string> cached;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (entry->path().extension() != ".json") continue;
    try {
      cached.insert(compactJson(parseJson(readFile(entry->path()))));
    } catch (const std::exception&) {
      return false;
    }
  }
  if (error) return false;
  std::multiset<std::string> listed;
  for (const auto& tool : tools) {
    if (!tool.name.empty()) listed.insert(compactJson(tool.toJson()));
  }
  return cached == listed;
}

// Varno's own management server changes the store: it adds servers and harvests them. The
// session takes such changes in before the agent hears the answer, rather than when the store
// watcher next reloads, so a tool an add just harvested is found by the very next search.
bool changesTheStore(const ServerInfo& server) {
  const std::string program = std::filesystem::path(server.command).filename().string();
  return program == "varno-management-mcp" || program == "varno-developer-mcp";
}

std::string switchedOffText(const std::string& prefixedName) {
  return "Tool \"" + prefixedName + "\" is disabled via tool overrides";
}

std::string unknownToolText(const std::string& prefixedName, const std::string& serverName) {
  return "Tool \"" + prefixedName + "\" is not one of the tools of \"" + serverName +
         "\". Use search_tools to find a tool's full name.";
}

}  // namespace

std::optional<ChildMCPOrchestrator::ResolvedToolTarget> ChildMCPOrchestrator::resolveTarget(
    const std::string& prefixedName, const StoreManager& store) const {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = exposedToReal_.find(prefixedName); found != exposedToReal_.end()) {
      return found->second;
    }
  }
  // Not catalogued: the server is the longest name the store holds, and the tool part is the
  // child's name for it, unless an override renamed it.
  auto parts = PrefixedToolName::split(prefixedName, [&](const std::string& name) {
    try {
      return store.resolveServer(name).has_value();
    } catch (const std::exception&) {
      return false;  // a store that cannot be read holds no server
    }
  });
  if (!parts) return std::nullopt;
  return ResolvedToolTarget{std::move(parts->server), std::move(parts->tool), false};
}

void ChildMCPOrchestrator::followOverrides(ResolvedToolTarget& target, const ServerInfo& server) {
  if (!target.catalogued) target.originalName = originalToolName(server.tools, target.originalName);
}

void ChildMCPOrchestrator::prepareForChildren(const StoreManager& store) {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(preparedForChildren_, true)) return;
  }
  const std::vector<ServerInfo> servers = eligibleServers(store);
  if (servers.empty()) return;
  usage_.prepare();
  scheduler_->prepare();
  if (std::any_of(servers.begin(), servers.end(),
                  [](const ServerInfo& server) { return !server.url; })) {
    ChildProcess::prepareToSpawn();
  }
}

std::optional<ChildMCPOrchestrator::WarmCall> ChildMCPOrchestrator::takeWarmCall(
    const std::string& prefixedName, const StoreManager& store) {
  if (!loop_) return std::nullopt;
  std::optional<ResolvedToolTarget> target = resolveTarget(prefixedName, store);
  if (!target) return std::nullopt;
  const auto server = findEligible(store, target->serverName);
  if (!server) return std::nullopt;
  followOverrides(*target, *server);
  if (server->isToolSwitchedOff(target->originalName)) return std::nullopt;  // callTool refuses it
  if (changesTheStore(*server)) return std::nullopt;  // callTool reloads after it
  std::lock_guard lock(mutex_);
  if (!activeSet_ || !activeSet_->contains(server->name)) return std::nullopt;
  if (!isDefinedAsSeenLocked(*server)) return std::nullopt;  // callTool starts it clean
  // callTool also learns the tools of a server with none catalogued.
  if (!hasCatalogRecordsLocked(server->name) && !learnedTools_.contains(server->name)) {
    return std::nullopt;
  }
  // callTool refuses a name the server's catalogued tools do not hold.
  if (!target->catalogued && hasCatalogRecordsLocked(server->name)) return std::nullopt;
  const auto warm = clients_.find(server->name);
  if (warm == clients_.end() || !warm->second.readOnLoop || !warm->second.client->isReading()) {
    return std::nullopt;
  }
  handOutLocked(warm->second, server->name, /*forCall=*/true);
  return WarmCall{warm->second.client, server->name, std::move(target->originalName),
                  warm->second.generation};
}

void ChildMCPOrchestrator::sendWarmCall(WarmCall call, const std::string& prefixedName,
                                        std::optional<AnyCodable> arguments,
                                        const StoreManager& store,
                                        MCPClient::CallToolHandler done) {
  auto finish = [this, root = store.rootURL(), prefixedName, serverName = call.serverName,
                 generation = call.generation,
                 done = std::move(done)](std::optional<MCPCallToolResult> result,
                                         std::exception_ptr error) {
    endCall(serverName, generation);
    done(std::move(result), std::move(error));
    // Counted once the client has its answer, failed calls too: noting a use may wake the
    // recorder's thread, a wake-up that would otherwise lie between the request and the child.
    usage_.record(root, prefixedName);
  };
  try {
    call.client->callToolAsync(call.originalName, std::move(arguments), finish);
  } catch (...) {
    finish(std::nullopt, std::current_exception());
  }
}

MCPCallToolResult ChildMCPOrchestrator::callTool(const std::string& prefixedName,
                                                 std::optional<AnyCodable> arguments,
                                                 const StoreManager& store) {
  std::optional<ResolvedToolTarget> target = resolveTarget(prefixedName, store);
  if (!target) {
    throw ToolTargetError(PrefixedToolName::invalidNameText(prefixedName) +
                          ". Use search_tools to find a tool's full name.");
  }

  const auto server = findEligible(store, target->serverName);
  if (!server) {
    throw ToolTargetError(notEligibleText(target->serverName) +
                          ". Use search_tools to find a tool you can call.");
  }
  followOverrides(*target, *server);
  // The catalogue leaves such a tool out; a call by its name is refused as well.
  if (server->isToolSwitchedOff(target->originalName)) {
    throw ToolTargetError(switchedOffText(prefixedName));
  }
  // The store was read just now: a server redefined since the session last looked starts clean
  // before it is called, without waiting for the store watcher.
  if (noteDefinitions({*server})) {
    rebuildCatalog(store);
    setIndex();
  }
  // With the server's tool list at hand, a name not in it is refused here: the server is not
  // started and the vault is not asked for its secrets just to hear "unknown tool".
  if (!target->catalogued) {
    if (std::optional<ResolvedToolTarget> again = resolveTarget(prefixedName, store);
        again && again->catalogued) {
      target = std::move(again);
    } else {
      std::lock_guard lock(mutex_);
      if (hasCatalogRecordsLocked(server->name)) {
        throw ToolTargetError(unknownToolText(prefixedName, server->name));
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (activeSet_ && !knownServerNames_.contains(server->name)) {
      // Added to the store since the session last read it: it joins the session now, as the
      // store watcher's rebuild would make it a moment later.
      knownServerNames_.insert(server->name);
      activeSet_->insert(server->name);
    }
    if (!activeSet_ || !activeSet_->contains(server->name)) {
      throw MCPError::connectionFailed("Server \"" + server->name +
                                       "\" is not active in this session (use use_server to "
                                       "enable it)");
    }
  }

  const auto [client, generation] = acquireRecordingFailure(*server, true, store);
  const CallLease lease(*this, server->name, generation);
  // Counted once the child is connected, so calls that then fail count too.
  usage_.record(store, prefixedName);
  MCPCallToolResult result;
  try {
    result = client->callTool(target->originalName, std::move(arguments));
  } catch (...) {
    // A peer that went away mid-call says why, as a failed start does.
    std::rethrow_exception(client->withEndReason(std::current_exception()));
  }
  if (result.isError != true) learnTools(*server, *client, generation, store);
  if (changesTheStore(*server)) (void)rebuild(store);
  return result;
}

std::exception_ptr ChildMCPOrchestrator::learnTools(const ServerInfo& server, MCPClient& client,
                                                    std::uint64_t generation,
                                                    const StoreManager& store, bool again) {
  {
    std::lock_guard lock(mutex_);
    if (hasCatalogRecordsLocked(server.name)) return nullptr;
    // A child of a former definition, still finishing its call, speaks for a server gone.
    const auto current = clients_.find(server.name);
    if (current == clients_.end() || current->second.generation != generation) return nullptr;
    if (!isDefinedAsSeenLocked(server)) return nullptr;
    if (!learnedTools_.insert(server.name).second && !again) return nullptr;  // once per definition
  }
  std::vector<MCPTool> tools;
  try {
    tools = client.listTools(MCPClient::Clock::now() + learnToolsLimit_);
  } catch (const std::exception& error) {
    mcpLog("[Orchestrator] Listing the tools of \"" + server.name +
           "\" after a call failed: " + errorText(error));
    // A listing that did not come is not a server without tools: the listing says it failed,
    // in this session and every later one.
    const bool remote = server.url.has_value();
    if (const auto learned = discoveryRecordFor(error, remote)) {
      store.recordDiscoveryFailure(server.name, *learned);
    }
    std::lock_guard lock(mutex_);
    harvestErrors_[server.name] = {errorText(error), isCredentialRefusal(error, remote)};
    return std::current_exception();
  }
  std::vector<ToolDefinition> definitions;
  definitions.reserve(tools.size());
  for (auto& tool : tools) {
    definitions.push_back(ToolDefinition{std::move(tool.name), std::move(tool.description),
                                         std::move(tool.inputSchema)});
  }
  try {
    // A harvest that ran meanwhile may have written the same list: the files stay as they are.
    const std::string digest = store.definitionDigest(server);
    if (store.toolCacheDefinition(server.name) != digest ||
        !cachedToolsEqual(store.schemaDirURL(server.name), definitions)) {
      store.writeToolSchemas(server.name, definitions, digest);
    }
  } catch (const std::exception& error) {
    mcpLog("[Orchestrator] Recording the tools of \"" + server.name +
           "\" failed: " + errorText(error));
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    formerTools_.erase(server.name);
    harvestErrors_.erase(server.name);
  }
  rebuildCatalog(store);
  setIndex();
  return nullptr;
}

std::shared_ptr<MCPClient> ChildMCPOrchestrator::getClient(const ServerInfo& server,
                                                           const std::string& clientName,
                                                           const StoreManager& store) {
  return acquire(server, clientName, false, store).first;
}

std::pair<std::shared_ptr<MCPClient>, std::uint64_t> ChildMCPOrchestrator::acquireRecordingFailure(
    const ServerInfo& server, bool forCall, const StoreManager& store) {
  try {
    return acquire(server, std::string(kRouterClientName), forCall, store);
  } catch (const std::exception& error) {
    if (const auto learned = discoveryRecordFor(error, server.url.has_value())) {
      store.recordDiscoveryFailure(server.name, *learned);
    }
    throw;
  }
}

std::pair<std::shared_ptr<MCPClient>, std::uint64_t> ChildMCPOrchestrator::acquire(
    const ServerInfo& server, const std::string& clientName, bool forCall,
    const StoreManager& store) {
  const std::string& name = server.name;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (const auto warm = clients_.find(name); warm != clients_.end()) {
      handOutLocked(warm->second, name, forCall);
      return {warm->second.client, warm->second.generation};
    }
    if (const auto pending = pending_.find(name); pending != pending_.end()) {
      // Another caller is connecting this server: share its connection (or its failure).
      const std::shared_future<void> connecting = pending->second;
      lock.unlock();
      connecting.get();
      continue;  // it is warm now, unless it was reaped meanwhile
    }

    std::promise<void> connected;
    pending_.emplace(name, connected.get_future().share());
    lock.unlock();

    mcpLog(server.url ? "[Orchestrator] Connecting to remote server: " + name
                      : "[Orchestrator] Spawning child server: " + name);
    std::shared_ptr<MCPClient> client;
    bool readOnLoop = false;
    try {
      std::shared_ptr<MCPTransport> transport = childTransport(store, server, StartedFor::unseen);
      if (auto* stdio = dynamic_cast<StdioTransport*>(transport.get()); stdio && loop_) {
        stdio->readOn(*loop_);
        readOnLoop = true;
      }
      client = std::make_shared<MCPClient>(std::move(transport), clientName,
                                           std::string(kClientVersion));
      // A child that dies is dropped at once, so the next call starts a new one instead of
      // failing until the idle time has passed.
      client->setStreamEndedHandler([this, name, weak = std::weak_ptr<MCPClient>(client)] {
        scheduler_->scheduleAfter(std::chrono::milliseconds(0),
                                  [this, name, weak] { dropEnded(name, weak); });
      });
      client->connect();
    } catch (...) {
      std::exception_ptr error = std::current_exception();
      if (client) {
        client->close();
        error = client->withEndReason(error);
      }
      {
        std::lock_guard relock(mutex_);
        pending_.erase(name);
        // The listing then shows why the server cannot be used, as a failed harvest does.
        try {
          std::rethrow_exception(error);
        } catch (const UnapprovedServerError&) {
          // The listing says so from the mark itself, which goes once the user approves.
        } catch (const std::exception& failure) {
          harvestErrors_[name] = {errorText(failure),
                                  isCredentialRefusal(failure, server.url.has_value())};
        } catch (...) {
        }
      }
      connected.set_exception(error);
      std::rethrow_exception(error);
    }

    lock.lock();
    pending_.erase(name);
    // A stream that ended during connect() had its end handled before there was anything here
    // to drop: handed out, the client would fail every call until the idle time passed. This
    // call fails naming the end; the next one connects anew. Checked under the lock, so an end
    // from now on finds the client registered.
    if (!client->isReading()) {
      lock.unlock();
      client->close();
      const std::exception_ptr ended =
          client->withEndReason(std::make_exception_ptr(MCPError::processNotRunning()));
      connected.set_exception(ended);
      std::rethrow_exception(ended);
    }
    WarmChild& child = clients_[name];
    child = WarmChild{client, nextGeneration_++};
    child.readOnLoop = readOnLoop;
    handOutLocked(child, name, forCall);
    const std::uint64_t generation = child.generation;
    // The server started: whatever an earlier start failed on (a refused secret, an unverified
    // router, a crash) holds no more, in this session and in every later one's listing. Tools
    // learned before may be the same, so clearing it cannot wait for the cache to change.
    harvestErrors_.erase(name);
    lock.unlock();
    store.forgetDiscoveryFailure(name);
    connected.set_value();
    return {client, generation};
  }
}

void ChildMCPOrchestrator::handOutLocked(WarmChild& child, const std::string& serverName,
                                         bool forCall) {
  if (forCall) {
    // No idle timer while a call is in flight: a long call must not see its child reaped.
    ++child.callsInFlight;
    cancelIdleTimerLocked(child);
  } else {
    resetIdleTimerLocked(child, serverName);
  }
}

void ChildMCPOrchestrator::endCall(const std::string& serverName, std::uint64_t generation) {
  std::shared_ptr<MCPClient> finished;
  {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(serverName);
    if (found != clients_.end() && found->second.generation == generation) {
      if (found->second.callsInFlight > 0) --found->second.callsInFlight;
      resetIdleTimerLocked(found->second, serverName);
      return;
    }
    const auto retired = retired_.find(generation);
    if (retired == retired_.end() || --retired->second.callsInFlight > 0) return;
    finished = std::move(retired->second.client);
    retired_.erase(retired);
  }
  // Closed off this thread: it may be the event loop's, which the client's reading needs.
  scheduler_->scheduleAfter(std::chrono::milliseconds(0), [finished] { finished->close(); });
}

void ChildMCPOrchestrator::cancelIdleTimerLocked(WarmChild& child) {
  if (child.idleTask != 0) scheduler_->cancel(child.idleTask);
  child.idleTask = 0;
  child.idleToken = 0;
}

void ChildMCPOrchestrator::resetIdleTimerLocked(WarmChild& child, const std::string& serverName) {
  cancelIdleTimerLocked(child);
  if (child.callsInFlight > 0) return;  // the last call's end starts it
  const std::uint64_t token = nextIdleToken_++;
  child.idleToken = token;
  // The task runs on the scheduler's thread and takes the state lock itself; it never runs
  // while this lock is held.
  child.idleTask =
      scheduler_->scheduleAfter(std::chrono::milliseconds(idleMs_),
                                [this, serverName, token] { idleTimerFired(serverName, token); });
}

void ChildMCPOrchestrator::idleTimerFired(const std::string& serverName, std::uint64_t token) {
  std::shared_ptr<MCPClient> client;
  {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(serverName);
    // A timer that was replaced or cancelled after it had already started does nothing.
    if (found == clients_.end() || found->second.idleToken != token ||
        found->second.callsInFlight > 0) {
      return;
    }
    client = std::move(found->second.client);
    clients_.erase(found);
  }
  closeReaped(serverName, std::move(client));
}

void ChildMCPOrchestrator::reap(const std::string& serverName) {
  std::shared_ptr<MCPClient> client;
  {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(serverName);
    if (found == clients_.end()) return;
    cancelIdleTimerLocked(found->second);
    client = std::move(found->second.client);
    clients_.erase(found);
  }
  closeReaped(serverName, std::move(client));
}

void ChildMCPOrchestrator::dropEnded(const std::string& serverName,
                                     const std::weak_ptr<MCPClient>& ended) {
  std::shared_ptr<MCPClient> client;
  {
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(serverName);
    // Only the client whose stream ended; a newer one under the same name stays.
    if (found == clients_.end() || found->second.client != ended.lock()) return;
    cancelIdleTimerLocked(found->second);
    client = std::move(found->second.client);
    clients_.erase(found);
  }
  mcpLog("[Orchestrator] Child server " + serverName + " has ended; dropped");
  client->close();
}

void ChildMCPOrchestrator::closeReaped(const std::string& serverName,
                                       std::shared_ptr<MCPClient> client) {
  mcpLog("[Orchestrator] Reaping child server: " + serverName + " due to idle timeout");
  // Ends the child and fails any request still waiting on it.
  client->close();
}

void ChildMCPOrchestrator::shutdown() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, child] : clients_) names.push_back(name);
  }
  for (const auto& name : names) reap(name);
  std::map<std::uint64_t, WarmChild> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  for (auto& [generation, child] : retired) child.client->close();
  usage_.flush();
}

}  // namespace varno
