#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/EnvRequirement.hpp"
#include "Models/RegistryWire.hpp"

namespace varno {

// A registry server's hosted endpoint.
struct RemoteEndpoint {
  std::string type;  // "streamable-http" when the registry gives none
  std::string url;   // never empty
  std::vector<EnvRequirement> headers;

  bool operator==(const RemoteEndpoint&) const = default;

  // nullopt for an empty address. A header's default is its `default`, else its `value`.
  static std::optional<RemoteEndpoint> from(const RemoteWire& wire);

  AnyCodable toJson() const;
  static RemoteEndpoint fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
