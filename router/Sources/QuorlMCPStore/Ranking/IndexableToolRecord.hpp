#pragma once

#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/SharedText.hpp"

namespace varno {

// A cached tool as the router's catalogue and search index see it, overrides applied.
struct IndexableToolRecord {
  std::string name;
  std::string description;
  std::string serverName;
  // The tool's JSON object as text, shared with the read cache and the index.
  SharedText schemaJSON;

  // The server name, "__" and the tool name: unique across servers.
  std::string id() const { return serverName + "__" + name; }

  bool operator==(const IndexableToolRecord&) const = default;

  AnyCodable toJson() const;
  static IndexableToolRecord fromJson(const AnyCodable& json);
};

}  // namespace varno
