#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuorlMCP/Client/ClientTool.hpp"
#include "VarnoMCPCore/MCPTier.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {

// One row of the tool table: the tool as listed, the builds that expose it, and what runs it.
struct ToolSpec {
  ClientTool tool;
  std::unordered_set<MCPTier> tiers;
  ToolHandler handler;
};

// The seventeen tools, in listing order. Built once, on first use.
const std::vector<ToolSpec>& toolSpecs();

// The tools a build lists, in table order.
std::vector<ClientTool> tools(MCPTier tier);

// The row of the tool whose name is exactly `name`, when the tier exposes it; else nullptr.
const ToolSpec* exposedTool(std::string_view name, MCPTier tier);

}  // namespace varno
