#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// For whom a child server is started, as the rule for an agent's local servers reads it.
enum class StartedFor {
  // An agent (through a router, the management server or the command-line tool), or work the
  // user did not look at server by server (a refresh of every server, a harvest after an import
  // or an update): a local server whose entry an agent wrote is not started.
  unseen,
  // The user's own action on this one server in Varno, after looking at it (the server
  // inspector's harvest and test call).
  userSawIt,
};

// A start refused by that rule; `what()` is its text.
class UnapprovedServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why `server` is not started `unseen` now: a local server (one whose start runs its command,
// TransportFactory::startsProgram) whose entry carries an agent's mark
// (StoreManager::readAgentAddedServersOrThrow: an agent added, changed or switched it on through
// the management server, and the user has not made it theirs in Varno since) runs a command no
// user has seen. The text names the server and what the user does; a mark list that cannot be
// read refuses every local server, naming the file. None when it may start. Remote entries run
// no local command: none.
std::optional<std::string> unapprovedStartText(const StoreManager& store, const ServerInfo& server);
// unapprovedStartText of each of `servers` that has one, by name, with one read of the marks.
std::map<std::string, std::string> unapprovedStarts(const StoreManager& store,
                                                    const std::vector<ServerInfo>& servers);

// The one making of a server's connection, which every start passes through (a router's warm
// child, a harvest, a one-shot call, in every program): started `unseen`, a server
// unapprovedStartText names throws UnapprovedServerError before anything runs or is asked of
// the vault. Otherwise TransportFactory::make with the variables the store withholds from it.
std::shared_ptr<MCPTransport> childTransport(const StoreManager& store, const ServerInfo& server,
                                             StartedFor startedFor);

}  // namespace varno
