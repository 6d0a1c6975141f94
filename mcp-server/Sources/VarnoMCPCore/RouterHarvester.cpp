/*
 * Passes the harvest to harvestThroughRouter with only the server name; the store argument is not
 * used.
 */
#include "QuorlMCPOps/RouterHarvestClient.hpp"
#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

std::vector<HarvestResult> RouterHarvester::harvest(StoreManager&,
                                                    const std::optional<std::string>& serverName) {
  return harvestThroughRouter(serverName);
}

}  // namespace varno
