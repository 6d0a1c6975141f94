#pragma once

#include "QuorlMCP/Client/MCPTool.hpp"

namespace varno {

// A tool as an MCP server lists it to its client in `tools/list`: the router's meta-tools and
// direct tools, and the store-management server's tool table. The same record a client reads.
using ClientTool = MCPTool;

}  // namespace varno
