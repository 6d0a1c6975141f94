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

}  // namespace varno
