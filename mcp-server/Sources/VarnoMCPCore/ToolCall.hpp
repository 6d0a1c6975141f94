#pragma once

#include <string>
#include <string_view>

#include "QuorlMCP/JSONRPCID.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"
#include "VarnoMCPCore/ServerContext.hpp"
#include "VarnoMCPCore/ToolArguments.hpp"

namespace varno {

// Runs the named tool (already checked to belong to the build's tier) and writes exactly one
// response: textResult(<reply>) on success, a JSON-RPC error otherwise.
void handleCall(const JSONRPCID& id, const std::string& name, const ToolArguments& args,
                const ServerContext& context);

// The result of every successful tool call: one text block, not an error.
AnyCodable textResult(std::string_view text);

}  // namespace varno
