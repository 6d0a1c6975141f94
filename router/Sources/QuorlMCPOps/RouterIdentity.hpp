#pragma once

#include <string_view>

namespace varno {

// The name the router gives itself in its handshake. A store entry of that name would be the
// router calling itself, so the router never starts, lists or indexes it.
inline constexpr std::string_view kRouterServerName = "ridododa-rud-eredoz";

// Client names of the system's own connections to child servers, each with kClientVersion.
inline constexpr std::string_view kRouterClientName = "QuorlMCPRouter";
inline constexpr std::string_view kHarvestClientPrefix = "QuorlMCPHarvest-";
inline constexpr std::string_view kOneshotClientPrefix = "QuorlMCPOneshot-";
inline constexpr std::string_view kClientVersion = "1.0.0";

// The request that has the router harvest, for the command-line tool's `varno harvest`: the
// vault broker gives secrets only to the router, so a harvest run anywhere else would have every
// secret refused. Not a tool: agents are not offered it.
inline constexpr std::string_view kRouterHarvestMethod = "varno/harvest";

}  // namespace varno
