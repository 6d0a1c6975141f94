#pragma once

#include <string>

#include "QuorlMCP/Stdio/StdioResponseWriter.hpp"
#include "VarnoMCPCore/Harvester.hpp"
#include "VarnoMCPCore/MCPTier.hpp"

namespace varno {

class StoreManager;

// What every request of the process shares: the build, the one store handle, the way to
// harvest and the output. Nothing per client or per request is kept.
struct ServerContext {
  MCPTier tier;
  std::string serverName;
  StoreManager& store;
  Harvester& harvester;
  StdioResponseWriter& out;
};

}  // namespace varno
