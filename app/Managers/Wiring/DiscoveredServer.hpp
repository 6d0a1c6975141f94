#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One server as a client's configuration lists it, for the onboarding screens.
struct DiscoveredServer {
  // The server's key in the client's configuration; also its identity in a list.
  std::string name;
  // One line: the command and its arguments, or "<url> (remote)", or "—".
  std::string detail;
  // The entry is the router itself (one of the router keys).
  bool isRouterEntry = false;
  // A canonical text of the definition: equal for two definitions that start the same server
  // the same way, in whichever client format they were written.
  std::string fingerprint;
  // The client lets the server offer only the tools it names and the import switches the server
  // off until the store knows its tools, so that no other tool runs meanwhile (the store knows
  // neither the server nor its tools yet).
  bool allowsNamedToolsOnly = false;
  // The projects the client switched the server off in (ProjectSwitches), sorted; the import
  // keeps it on and names them, and a router started in one of them does not offer it.
  std::vector<std::string> disabledInProjects = {};
  // A local server's command and arguments in the store's form, and the folder the client
  // starts it in when it names one: where the router will start it is told from them.
  std::string command = {};
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  std::optional<std::string> cwd = std::nullopt;

  friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

}  // namespace varno
