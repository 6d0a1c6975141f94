#pragma once

#include <set>
#include <string>

#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// The variables of the environment an entry names: every `${env:NAME}` (with or without a
// default) in its env, header, argument and url values, and the names of its pass-through list
// (`envVars`). The router fills those references from its own environment and hands a child its
// pass-through variables, so these are what the entry reads of the router's environment.
std::set<std::string> namedVariables(const ServerEntry& entry);

}  // namespace varno
