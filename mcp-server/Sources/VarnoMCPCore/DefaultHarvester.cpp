/*
 * Makes OperationsHarvester the default and hands its ownership to the caller.
 */
#include "VarnoMCPCore/DefaultHarvester.hpp"

namespace varno {

std::unique_ptr<Harvester> makeDefaultHarvester() {
  return std::make_unique<OperationsHarvester>();
}

}  // namespace varno
