#pragma once

#include <optional>
#include <string>

#include "QuorlMCPStore/AnyCodable.hpp"

namespace varno {

// One tool as a server lists it in its tools/list result.
struct MCPTool {
  std::string name;
  std::optional<std::string> description;
  std::optional<AnyCodable> inputSchema;

  // Absent members are left out.
  AnyCodable toJson() const;
  // JSON null counts as absent; members the record does not name are ignored. Throws
  // MCPResultDecodeError.
  static MCPTool fromJson(const AnyCodable& json);
};

}  // namespace varno
