#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

std::vector<HarvestResult> OperationsHarvester::harvest(
    StoreManager& store, const std::optional<std::string>& serverName) {
  return Operations(store).harvest(serverName);
}

}  // namespace varno
