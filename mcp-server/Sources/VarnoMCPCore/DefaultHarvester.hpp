#pragma once

#include <memory>

#include "VarnoMCPCore/Harvester.hpp"

namespace varno {

// The harvester both programs use after an add and for `varno_harvest`.
std::unique_ptr<Harvester> makeDefaultHarvester();

}  // namespace varno
