#pragma once

#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One tool as a server lists it in its tools/list result: a child server's tools as the router
// reads them, and the router's and the store-management server's own tools as they list them.
struct MCPTool {
  std::string name;
  std::optional<std::string> description;
  std::optional<AnyCodable> inputSchema;

  // Absent members are left out.
  AnyCodable toJson() const;
  // JSON null counts as absent; members the record does not name are ignored. Throws
  // MCPResultDecodeError.
  static MCPTool fromJson(const AnyCodable& json);

  // Schemas compare by kind as well as value: 1 and 1.0 differ.
  bool operator==(const MCPTool& other) const {
    return name == other.name && description == other.description &&
           inputSchema.has_value() == other.inputSchema.has_value() &&
           (!inputSchema || strictlyEqual(*inputSchema, *other.inputSchema));
  }
};

}  // namespace varno
