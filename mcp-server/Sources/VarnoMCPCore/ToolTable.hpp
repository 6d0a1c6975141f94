#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuorlMCP/ClientTool.hpp"
#include "VarnoMCPCore/MCPTier.hpp"

namespace varno {

// One row of the tool table: the tool as listed, and the builds that expose it.
struct ToolSpec {
  ClientTool tool;
  std::unordered_set<MCPTier> tiers;
};

// The seventeen tools, in listing order. Built once, on first use.
const std::vector<ToolSpec>& toolSpecs();

// The tools a build lists, in table order.
std::vector<ClientTool> tools(MCPTier tier);

// Whether `name` is exactly the name of a tool that the tier exposes.
bool isExposed(std::string_view name, MCPTier tier);

}  // namespace varno
