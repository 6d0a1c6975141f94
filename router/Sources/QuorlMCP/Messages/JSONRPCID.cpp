/*
 * Converts request identifiers between JSON and a variant of null, integer and text, and hashes
 * them through that variant.
 */
#include "QuorlMCP/Messages/JSONRPCID.hpp"

namespace varno {

JSONRPCID JSONRPCID::fromJson(const AnyCodable& json) {
  if (json.is_string()) return JSONRPCID(json.get<std::string>());
  if (json.is_number()) {
    AnyCodable normalized = json;
    normalizeNumbers(normalized);
    // A number that is still no integer after normalising, such as 1.5, falls through to null.
    if (normalized.is_number_integer()) return JSONRPCID(normalized.get<std::int64_t>());
  }
  return JSONRPCID();
}

AnyCodable JSONRPCID::toJson() const {
  if (isInt()) return intValue();
  if (isString()) return stringValue();
  return nullptr;
}

std::size_t JSONRPCID::hash() const {
  return std::hash<std::variant<std::monostate, std::int64_t, std::string>>{}(value_);
}

}  // namespace varno
