#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// The outcome of harvesting one server's tool list, as the start-up installs log it.
struct ManagementHarvestOutcome {
  bool ok = false;
  std::int64_t toolCount = 0;
  // The failure's own message; absent when the harvest gave none.
  std::optional<std::string> error;
};

// Harvests the named server from the store and returns one outcome per harvested server (the
// application backs it with the operations facade over its own store handle). Runs on a
// background thread; may block for as long as the harvest takes and may throw.
using ManagementReharvest =
    std::function<std::vector<ManagementHarvestOutcome>(const std::string& serverName)>;

// The application's re-harvest: the operations facade over the store at `storeRoot`.
ManagementReharvest makeOperationsReharvest(std::filesystem::path storeRoot);

}  // namespace varno
