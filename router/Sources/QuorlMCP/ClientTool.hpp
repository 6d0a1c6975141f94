#pragma once

#include <optional>
#include <string>

#include "QuorlMCPStore/AnyCodable.hpp"

namespace varno {

// A tool as an MCP server lists it to its client in `tools/list`: the router's meta-tools and
// direct tools, and the store-management server's tool table.
struct ClientTool {
  std::string name;
  std::optional<std::string> description;
  std::optional<AnyCodable> inputSchema;

  // Absent members are left out.
  AnyCodable toJson() const {
    AnyCodable out = AnyCodable::object();
    out["name"] = name;
    if (description) out["description"] = *description;
    if (inputSchema) out["inputSchema"] = *inputSchema;
    return out;
  }

  bool operator==(const ClientTool& other) const {
    return name == other.name && description == other.description &&
           inputSchema.has_value() == other.inputSchema.has_value() &&
           (!inputSchema || strictlyEqual(*inputSchema, *other.inputSchema));
  }
};

}  // namespace varno
