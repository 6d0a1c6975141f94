#pragma once

#include <string>

#include "QuorlMCP/JSONRPCID.hpp"
#include "VarnoMCPCore/ServerContext.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"

namespace varno {

// Runs the named tool (already checked to belong to the build's tier) and writes exactly one
// response: textResult(<reply>) on success, a JSON-RPC error otherwise.
void handleCall(const JSONRPCID& id, const std::string& name, const ToolArguments& args,
                const ServerContext& context);

}  // namespace varno
