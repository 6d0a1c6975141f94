#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Onboarding/SafetyEnv.hpp"
#include "Managers/Onboarding/StoreServer.hpp"

// Which of the store's servers the removal of routing writes into one client's file, and what
// of them that client cannot hold. A client starts what its file lists, so only what it reads
// as the store meant it goes in: a server switched off goes only to a client that keeps it
// off, and a definition the client would read differently is left out and named.
namespace varno::EjectPlan {

// A server that does not go into a client's file, and why.
struct LeftOut {
  std::string server;
  std::string reason;

  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// A server that goes into a client's file but will not run there as it runs now, and the paths
// that tell how: the folder it runs in that the client does not read, or the projects it is off
// in that the client cannot keep it off in.
struct ServerNote {
  std::string server;
  std::vector<std::string> paths;

  friend bool operator==(const ServerNote&, const ServerNote&) = default;
};

// A local server whose entry an agent wrote (added it, replaced it, edited or switched it on)
// and the user has not made theirs: a client starts what its file lists, so the command never
// goes where a client would start it unseen. Written switched off into a client that keeps a
// server off (`writtenOff`), left out of any other; named with the command it runs (its program
// and arguments as a shell reads them).
struct AgentCommand {
  std::string server;
  std::string command;
  bool writtenOff = false;

  friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};

// A vault secret the removal of routing writes in plain text into one file, and the servers of
// that file that receive it, by name: what the user is told before confirming.
struct PlainSecret {
  std::string name;
  std::vector<std::string> servers;

  friend bool operator==(const PlainSecret&, const PlainSecret&) = default;
};
// By file, in the order written; each file's secrets by name, ascending.
using PlainSecrets = std::vector<std::pair<std::string, std::vector<PlainSecret>>>;

struct ClientServers {
  std::vector<StoreServer> servers;  // what goes in, in the store's order
  std::vector<LeftOut> leftOut;
  // Servers that go in without the per-tool switches the store holds for them, which the
  // client has no way to express.
  std::vector<std::string> toolSwitchesDropped;
  // Local servers that run in a folder of their own, which the client does not read: it starts
  // them where it runs itself. Each with that folder.
  std::vector<ServerNote> folderNotRead = {};
  // Servers off in some projects only, which a client without per-project switches runs in every
  // project. Each with those projects.
  std::vector<ServerNote> onInEveryProject = {};
  // Local servers an agent wrote that the user has not made theirs (AgentCommand).
  std::vector<AgentCommand> agentCommands = {};
};

// A server that gets no secret (StoreServer::getsSecrets) but whose url needs one is left out of
// every client.
ClientServers forClient(const SafetyProfile& profile, const std::vector<StoreServer>& servers);

// Why the TOML client cannot run the server as the store defines it: an older HTTP+SSE server
// (it speaks streamable HTTP only), or a variable of the environment it cannot pass as the
// store means it (it passes a variable under its own name to a local server, as a whole header
// value, or as a bearer token, and nothing else: no default, no other name, no reference inside
// longer text, none in a command, its arguments or an address). nullopt when it can.
std::optional<std::string> tomlProblem(const StoreServer& server);

}  // namespace varno::EjectPlan
