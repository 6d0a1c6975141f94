/*
 * Builds a callable that harvests one named server and copies each result into a plain outcome,
 * making a new store manager on the captured root at each call.
 */
#include "Managers/ManagementReharvest.hpp"

#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/StoreManager.hpp"

namespace varno {

ManagementReharvest makeOperationsReharvest(std::filesystem::path storeRoot) {
  return [storeRoot = std::move(storeRoot)](const std::string& serverName) {
    std::vector<ManagementHarvestOutcome> outcomes;
    for (const HarvestResult& result : Operations(StoreManager(storeRoot)).harvest(serverName)) {
      outcomes.push_back({result.ok, result.toolCount, result.error});
    }
    return outcomes;
  };
}

}  // namespace varno
