#pragma once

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
  // switches it off, since the store has no switch per project.
  std::vector<std::string> disabledInProjects = {};

  friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

}  // namespace varno
