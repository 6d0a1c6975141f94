#pragma once

#include <vector>

#include "QuorlMCP/Client/MCPTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The result of tools/list. A paging cursor or any other extra member is ignored.
struct MCPListToolsResult {
  std::vector<MCPTool> tools;

  AnyCodable toJson() const;
  // Throws MCPResultDecodeError.
  static MCPListToolsResult fromJson(const AnyCodable& json);
};

}  // namespace varno
