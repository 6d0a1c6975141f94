/*
 * Forwards both harvests to a temporary Operations over the caller's store; the one after an add
 * also passes afterAddLimit_, 60000 ms unless the constructor was given another.
 */
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

std::vector<HarvestResult> OperationsHarvester::harvest(
    StoreManager& store, const std::optional<std::string>& serverName) {
  return Operations(store).harvest(serverName);
}

std::vector<HarvestResult> OperationsHarvester::harvestAfterAdd(StoreManager& store,
                                                                const std::string& name) {
  return Operations(store).harvest(name, afterAddLimit_);
}

}  // namespace varno
