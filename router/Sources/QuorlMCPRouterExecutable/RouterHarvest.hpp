#pragma once

#include <optional>

#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The answer to kRouterHarvestMethod. params: {"name": <server>} for one server (whatever its
// state), none or no name for every active server. Answers {"results": [<HarvestResult>, …]};
// -32602 when "name" is not a string, -32603 with the error's own message when the harvest cannot
// begin (an unknown server).
ToolAnswer harvestRequest(const std::optional<AnyCodable>& params, const StoreManager& store);

}  // namespace varno
