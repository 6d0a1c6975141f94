#pragma once

#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One tool of a child server as the schema cache stores it. No equality: the schema is a
// free-form value.
struct ToolDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<AnyCodable> inputSchema;  // exactly as the child listed it

  AnyCodable toJson() const;
  static ToolDefinition fromJson(const AnyCodable& json);
};

}  // namespace varno
