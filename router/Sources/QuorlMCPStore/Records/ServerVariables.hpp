#pragma once

#include <set>
#include <string>

#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// The variables of the environment an entry names: every `${env:NAME}` (with or without a
// default) in its env, header, argument and url values, and the names of its pass-through list
// (`envVars`). The router fills those references from its own environment and hands a child its
// pass-through variables, so these are what the entry reads of the router's environment.
std::set<std::string> namedVariables(const ServerEntry& entry);

// What the child of `serverName` is not handed of the router's environment: every variable that
// another entry of `config` names and this one does not. A variable no entry names passes as
// before; one that only another server was given (its bearer token, say) does not. What every
// program needs to start (PATH, HOME, the locale, …) is never withheld.
std::set<std::string> variablesNamedOnlyByOthers(const RouterConfig& config,
                                                 const std::string& serverName);

}  // namespace varno
