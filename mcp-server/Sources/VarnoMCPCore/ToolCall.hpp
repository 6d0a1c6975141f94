#pragma once

#include <string>

#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "VarnoMCPCore/ServerContext.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"

namespace varno {

// Runs the named tool and writes exactly one response: a text result on success, a JSON-RPC
// error otherwise (-32601 when the build's tier does not expose the tool).
void handleCall(const JSONRPCID& id, const std::string& name, const ToolArguments& args,
                const ServerContext& context);

}  // namespace varno
