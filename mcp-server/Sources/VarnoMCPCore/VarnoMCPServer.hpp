#pragma once

#include <string>

#include "VarnoMCPCore/MCPTier.hpp"

namespace varno {

// The program entry shared by both builds: ignores SIGPIPE, runs the server with the harvester
// the build wires in, and returns the exit status.
int varnoMCPMain(MCPTier tier, const std::string& serverName);

}  // namespace varno
