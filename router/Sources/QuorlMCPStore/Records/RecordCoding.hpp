#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::coding {

// Shared rules for reading the store's records from JSON: a required member that is missing,
// null or of the wrong type throws RecordDecodeError naming its path; an optional member that
// is missing or null reads as absent; unknown members are ignored. `path` is the dotted path
// of the object being read ("" at the top).

// "path.key", or "key" at the top level.
std::string memberPath(std::string_view path, std::string_view key);

// Throws unless `json` is an object.
const AnyCodable& requireObject(const AnyCodable& json, std::string_view path);

// The member, or nullptr when it is missing or null.
const AnyCodable* optionalMember(const AnyCodable& object, std::string_view key);
// The member; throws when it is missing or null.
const AnyCodable& requiredMember(const AnyCodable& object, std::string_view key,
                                 std::string_view path);

std::string decodeString(const AnyCodable& value, std::string_view path);
bool decodeBool(const AnyCodable& value, std::string_view path);
std::int64_t decodeInt64(const AnyCodable& value, std::string_view path);
std::vector<std::string> decodeStringList(const AnyCodable& value, std::string_view path);
std::map<std::string, std::string> decodeStringMap(const AnyCodable& value, std::string_view path);

std::string requiredString(const AnyCodable& object, std::string_view key, std::string_view path);
bool requiredBool(const AnyCodable& object, std::string_view key, std::string_view path);
std::int64_t requiredInt64(const AnyCodable& object, std::string_view key, std::string_view path);
std::optional<std::string> optionalString(const AnyCodable& object, std::string_view key,
                                          std::string_view path);
std::optional<bool> optionalBool(const AnyCodable& object, std::string_view key,
                                 std::string_view path);

// Sets object[key] only when the value is present; absent optionals are left out, never null.
template <typename T>
void putIfPresent(AnyCodable& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace varno::coding
