/*
 * Manages the servers in the store and works out which server and child tool a prefixed name
 * means. Each operation works through the store handle, and add and toggle read the server list
 * back afterwards, so what they return is what the store then holds. Adding an active server also
 * runs a harvest before returning.
 */
#include "QuorlMCPOps/Operations.hpp"

#include <algorithm>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/PrefixedToolName.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

std::optional<ServerInfo> findServer(const std::vector<ServerInfo>& servers,
                                     const std::string& name) {
  const auto found = std::find_if(servers.begin(), servers.end(),
                                  [&](const ServerInfo& server) { return server.name == name; });
  if (found == servers.end()) return std::nullopt;
  return *found;
}

}  // namespace

Operations::Operations(StoreManager store, StartedFor startedFor)
    : store_(std::move(store)), startedFor_(startedFor) {}

std::vector<ServerInfo> Operations::serversList() const { return store_.listServers(); }

ServerInfo Operations::serverAdd(const std::string& name, const std::string& command,
                                 const std::optional<std::vector<std::string>>& args,
                                 const std::optional<std::map<std::string, std::string>>& env,
                                 const std::optional<bool>& disabled) const {
  ServerEntry entry;
  entry.command = command;
  entry.args = args;
  entry.env = env;
  entry.disabled = disabled;
  store_.addServer(name, entry);

  // The read-back supplies the returned record and tells whether the entry is active, which
  // decides on the harvest.
  const auto added = findServer(store_.listServers(), name);
  if (!added) throw MCPError::connectionFailed("Failed to verify added server \"" + name + "\"");
  // No time limit is passed, so the caller waits as long as the server's transport does. Failures
  // of the server itself come back as a result, which is dropped; the catch is for what harvest
  // throws.
  if (added->active) {
    try {
      (void)harvest(name);
    } catch (const std::exception& error) {
      mcpLog("[Operations] auto-harvest failed on add for " + name + ": " +
             logExcerpt(errorText(error)));
    }
  }
  return *added;
}

ServerInfo Operations::serverToggle(const std::string& name, bool active) const {
  store_.toggleServer(name, active);
  // An unknown name is noticed here, by its absence from the list read back.
  const auto toggled = findServer(store_.listServers(), name);
  if (!toggled) {
    throw MCPError::connectionFailed("Failed to find server \"" + name + "\" after toggle");
  }
  return *toggled;
}

std::string Operations::serverRemove(const std::string& name) const {
  store_.removeServer(name);
  return name;
}

ToolCallTarget Operations::resolveToolCallTarget(
    const std::string& prefixedName, const std::optional<std::string>& namespaceName) const {
  // The split asks about names without regard to the namespace. If "a__b" is known but outside it,
  // "a__b__c" still splits after "a__b" and is refused below, instead of reaching tool "b__c" of
  // server "a".
  const auto parts = PrefixedToolName::split(prefixedName, [&](const std::string& name) {
    return store_.resolveServer(name).has_value();
  });
  if (!parts) throw MCPError::connectionFailed(PrefixedToolName::invalidNameText(prefixedName));

  const auto server = findServer(store_.resolveServersForNamespace(namespaceName), parts->server);
  if (!server) {
    if (namespaceName) {
      throw MCPError::connectionFailed("Server \"" + parts->server + "\" is not in namespace \"" +
                                       *namespaceName + "\"");
    }
    throw MCPError::connectionFailed("Server \"" + parts->server + "\" not found");
  }
  if (!server->active) {
    throw MCPError::connectionFailed("Server \"" + parts->server + "\" is disabled");
  }

  // The switch is looked up by the child's own name, so the rename is undone first: if "read" is
  // renamed to "fetch", "s__fetch" gives "read". A name that no override produces passes through
  // unchanged, whether or not the child has such a tool.
  std::string originalName = originalToolName(server->tools, parts->tool);
  // The user's own switch refused it, before anything was connected: no connection failure.
  if (server->isToolSwitchedOff(originalName)) {
    throw ToolTargetError("Tool \"" + prefixedName + "\" is disabled via tool overrides");
  }
  return ToolCallTarget{*server, std::move(originalName)};
}

}  // namespace varno
