#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/HarvestResult.hpp"
#include "QuorlMCPOps/OperationStop.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// Where a prefixed tool name is called: the server, and the tool's name as that child knows it.
struct ToolCallTarget {
  ServerInfo server;
  std::string originalName;
};

// A small facade over the store and the child servers, shared by every program: list, add,
// toggle and remove servers, harvest tool lists into the schema cache, and make one-shot tool
// calls. It keeps nothing but the store handle and reads the store afresh on every call, so
// callers create one per use; any number of calls may run at once, on any threads.
//
// Every harvest and one-shot call opens a connection of its own (a separate child process for
// a local server) and closes it before returning; it never shares a router's warm child.
// Operations block the calling thread.
//
// Errors of its own are MCPError (see each operation); store and MCP client errors pass
// through unchanged, except inside harvest, which turns every failure of one server into a
// failed HarvestResult.
class Operations {
 public:
  // `startedFor`: whose action its harvests and calls are (ChildStart): `unseen` unless the user
  // looked at the one server in Varno and asked for it.
  explicit Operations(StoreManager store, StartedFor startedFor = StartedFor::unseen);

  const StoreManager& store() const { return store_; }

  // Every server of the store, sorted by name.
  std::vector<ServerInfo> serversList() const;

  // Adds (or replaces) a local server run as `command`. An active server is harvested at once;
  // a harvest that throws is logged ("[Operations] auto-harvest failed on add for <name>: …")
  // and a failed harvest result is ignored: the server stays added either way. Throws the
  // store's errors, and MCPError::connectionFailed "Failed to verify added server \"<name>\""
  // when it cannot be read back.
  ServerInfo serverAdd(const std::string& name, const std::string& command,
                       const std::optional<std::vector<std::string>>& args = std::nullopt,
                       const std::optional<std::map<std::string, std::string>>& env = std::nullopt,
                       const std::optional<bool>& disabled = std::nullopt) const;

  // Enables or disables a server; nothing is harvested. MCPError::connectionFailed "Failed to
  // find server \"<name>\" after toggle" for an unknown name.
  ServerInfo serverToggle(const std::string& name, bool active) const;

  // Removes a server (its cached schemas stay) and returns its name.
  std::string serverRemove(const std::string& name) const;

  // Harvests one server (whatever its state) or, without a name, every active server except
  // the router's own entry, strictly one after another: connect as
  // "QuorlMCPHarvest-<server>", list the tools, replace the server's schema cache, close. A
  // disabled server gives {server, 0, false, "Server is disabled"} and starts nothing; any
  // other failure gives {server, 0, false, "Harvest error: <the error's message>"} and the next
  // server is still harvested; so does a start the rule for an agent's local servers refuses
  // (childTransport), which starts nothing. Throws only when the scaffold cannot be made, and
  // MCPError::connectionFailed "Server \"<name>\" not found" for an unknown name.
  //
  // Without `timeLimit` a server is waited for as long as its transport waits. With it, each
  // server's connection and tool listing get that long (a negative limit counts as 0): when it
  // passes first, the connection is closed (ending the child) and the result is
  // {server, 0, false, "Harvest error: MCP timeout: Harvest of \"<server>\" timed out after
  // <ms>ms"}, the server's cache left as it was. The vault broker's answers that a child's start
  // may wait for are not cut short; the child is ended once they come. A harvest stopped
  // (OperationStop) gives {server, 0, false, "Harvest error: the harvest was stopped"} for the
  // server it was at and each one after it, and records no failure for them.
  std::vector<HarvestResult> harvest(
      const std::optional<std::string>& serverName,
      std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) const;

  // Finds the server and the child's own tool name for "<server>__<tool>" among the servers of
  // the namespace (all servers without one), following name overrides. Does not look at the
  // schema cache. Throws MCPError::connectionFailed for a name without "__" and an unknown or
  // disabled server, ToolTargetError for a tool disabled by its override, and the store's error
  // for an unknown namespace.
  ToolCallTarget resolveToolCallTarget(const std::string& prefixedName,
                                       const std::optional<std::string>& namespaceName) const;

  // One tool call on a connection of its own ("QuorlMCPOneshot-<server>"), closed on every
  // path. The use of `prefixedName` is counted once the child is connected. When `timeoutMs`
  // passes first, the connection is closed (ending the child) and MCPError::timeout "Tool call
  // \"<prefixedName>\" timed out after <timeoutMs>ms" is thrown. A negative timeout counts as
  // 0. `argsObject` is the arguments object sent to the child.
  MCPCallToolResult toolCall(const std::string& prefixedName, const AnyCodable& argsObject,
                             const std::optional<std::string>& namespaceName,
                             std::int64_t timeoutMs) const;

 private:
  HarvestResult harvestOne(const ServerInfo& server,
                           std::optional<std::chrono::milliseconds> timeLimit,
                           const OperationStop::Run& run) const;

  StoreManager store_;
  StartedFor startedFor_;
};

}  // namespace varno
