/*
 * Refuses harvesting altogether: a call throws before reading its arguments, so no caller can
 * mistake the refusal for an empty result.
 */
#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

std::vector<HarvestSummary> UnavailableHarvester::harvest(StoreManager&,
                                                          const std::optional<std::string>&) {
  throw HarvestUnavailableError("harvesting is not available in this build");
}

}  // namespace varno
