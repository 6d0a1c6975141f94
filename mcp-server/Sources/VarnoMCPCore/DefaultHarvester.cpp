#include "VarnoMCPCore/DefaultHarvester.hpp"

namespace varno {

std::unique_ptr<Harvester> makeDefaultHarvester() {
  // Until the operations library can reach child servers, harvests report themselves as
  // unavailable: adds still register, and varno_harvest says why nothing was harvested.
  return std::make_unique<UnavailableHarvester>();
}

}  // namespace varno
