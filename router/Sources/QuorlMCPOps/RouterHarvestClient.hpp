#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlMCPOps/HarvestResult.hpp"

namespace varno {

// The router refused a harvest (a server it may not start, too many harvests at once), with its
// own message; or its answer was not one this program knows.
class RouterHarvestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A harvest run by a router of this program's own (RouterConnection, kRouterHarvestMethod): the
// vault broker gives secrets only to the installed router, so a harvest run in any other program
// would have every secret refused without the user ever being asked. The router inherits this
// process's environment, so it harvests the same store (AGENT_HOME) within the same namespace.
//
// One result per server harvested: the named one, or every server the router may start.
// Throws RouterConnectionError when no router can be found, started or heard from, and
// RouterHarvestError as above. Blocks until the router answers; the router bounds each server's
// harvest in time.
std::vector<HarvestResult> harvestThroughRouter(const std::optional<std::string>& serverName);

}  // namespace varno
