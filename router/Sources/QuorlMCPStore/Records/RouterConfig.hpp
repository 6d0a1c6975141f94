#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/Namespace.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// The whole content of router_config.json. Server and namespace names are the map keys, so
// they are unique and case-sensitive; std::map keeps them in code-point order.
struct RouterConfig {
  std::map<std::string, ServerEntry> mcpServers;
  std::optional<std::map<std::string, Namespace>> namespaces;  // absent differs from empty

  bool operator==(const RouterConfig&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError when `mcpServers` is missing or any member is malformed. Members
  // the record does not define are ignored.
  static RouterConfig fromJson(const AnyCodable& json);
};

}  // namespace varno
