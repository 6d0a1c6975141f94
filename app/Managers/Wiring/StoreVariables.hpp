#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The variables of the environment the store's servers name (`${env:NAME}` in an environment,
// header, argument or url value, and the names of a server's pass-through list `envVars`). The
// router fills them from its own environment, so a client that starts the router with only a fixed
// set of variables must be told to pass these on.
namespace varno::StoreVariables {

// Every name referred to by a server of router_config.json, ascending, each once; none when the
// file cannot be read or parsed.
std::vector<std::string> names(const std::filesystem::path& routerConfig);

}  // namespace varno::StoreVariables
