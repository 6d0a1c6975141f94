#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPOps/HarvestResult.hpp"

namespace varno {

// Harvests the named server from the store and returns one result per harvested server (the
// application backs it with the operations facade over its own store handle). Runs on a
// background thread; may block for as long as the harvest takes and may throw.
using ManagementReharvest =
    std::function<std::vector<HarvestResult>(const std::string& serverName)>;

// The application's re-harvest: the operations facade over the store at `storeRoot`.
ManagementReharvest makeOperationsReharvest(std::filesystem::path storeRoot);

}  // namespace varno
