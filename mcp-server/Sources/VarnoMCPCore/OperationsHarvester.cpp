#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

std::vector<HarvestSummary> OperationsHarvester::harvest(
    StoreManager& store, const std::optional<std::string>& serverName) {
  std::vector<HarvestSummary> summaries;
  for (const HarvestResult& result : Operations(store).harvest(serverName)) {
    summaries.push_back(
        {result.server, static_cast<long long>(result.toolCount), result.ok, result.error});
  }
  return summaries;
}

}  // namespace varno
