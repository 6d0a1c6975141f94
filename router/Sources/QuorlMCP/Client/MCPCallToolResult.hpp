#pragma once

#include <optional>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The result of tools/call. A result with isError true is still a result: judging it is the
// caller's business.
struct MCPCallToolResult {
  std::vector<AnyCodable> content;
  std::optional<bool> isError;

  // isError is left out when absent.
  AnyCodable toJson() const;
  // JSON null counts as absent; other members are ignored. Throws MCPResultDecodeError.
  static MCPCallToolResult fromJson(AnyCodable json);
};

}  // namespace varno
