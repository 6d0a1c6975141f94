#pragma once

#include <string_view>
#include <vector>

#include "QuorlMCP/Client/ClientTool.hpp"

namespace varno {

// The eleven meta-tools the router offers before any direct tool, in their fixed order. Their
// descriptions and schemas are what agents read to decide what to call, so they are exact.
const std::vector<ClientTool>& routerTools();

// Whether `name` is one of the eleven (exact, case-sensitive).
bool isRouterTool(std::string_view name);

}  // namespace varno
