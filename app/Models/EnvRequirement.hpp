#pragma once

#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One environment variable or HTTP header that a registry server needs.
struct EnvRequirement {
  std::string name;
  std::string description;  // "" when the registry gives none
  bool isRequired = false;
  bool isSecret = false;  // belongs in the vault
  std::optional<std::string> defaultValue;

  bool operator==(const EnvRequirement&) const = default;

  // Keys equal the field names; an absent defaultValue is left out. Decoding requires the
  // other fields and throws RecordDecodeError.
  AnyCodable toJson() const;
  static EnvRequirement fromJson(const AnyCodable& json, std::string_view path = "");
};

}  // namespace varno
