/*
 * Checks and extracts typed values from JSON for the record readers. The decode functions test one
 * value's type; the required and optional functions first look the member up in its object, then
 * pass it on with its extended path. That path serves only the error messages, and the first
 * mismatch throws, so a caller never gets a partly read list or map.
 */
#include "QuorlMCPStore/Records/RecordCoding.hpp"

#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno::coding {
namespace {

// The top level has an empty path, which would otherwise show as a pair of bare quotes.
std::string where(std::string_view path) {
  return path.empty() ? std::string("the document") : "\"" + std::string(path) + "\"";
}

[[noreturn]] void typeMismatch(std::string_view path, std::string_view expected,
                               const AnyCodable& found) {
  throw RecordDecodeError("Expected " + std::string(expected) + " at " + where(path) +
                          " but found " + (found.is_null() ? "null" : found.type_name()));
}

}  // namespace

// Joins without escaping: "namespaces" and "a.b" give "namespaces.a.b", so a path is for people to
// read, not for looking a member up again.
std::string memberPath(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return std::string(path) + "." + std::string(key);
}

// Returns its argument, so the reference lives only as long as the caller's value.
const AnyCodable& requireObject(const AnyCodable& json, std::string_view path) {
  if (!json.is_object()) typeMismatch(path, "an object", json);
  return json;
}

// The pointer refers into the object: it must not be used after the object is destroyed or the
// member is removed.
const AnyCodable* optionalMember(const AnyCodable& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Missing and null get different messages. The result is a reference into the object, not a copy.
const AnyCodable& requiredMember(const AnyCodable& object, std::string_view key,
                                 std::string_view path) {
  const auto it = object.find(key);
  if (it == object.end()) {
    throw RecordDecodeError("Missing required member " + where(memberPath(path, key)));
  }
  if (it->is_null()) {
    throw RecordDecodeError("Required member " + where(memberPath(path, key)) + " is null");
  }
  return *it;
}

std::string decodeString(const AnyCodable& value, std::string_view path) {
  if (!value.is_string()) typeMismatch(path, "a string", value);
  return value.get<std::string>();
}

bool decodeBool(const AnyCodable& value, std::string_view path) {
  if (!value.is_boolean()) typeMismatch(path, "a Boolean", value);
  return value.get<bool>();
}

std::int64_t decodeInt64(const AnyCodable& value, std::string_view path) {
  // A floating-point value is refused even when it is whole. In JSON read by parseJson, 3.0 has
  // already become the integer 3 and passes, while a number beyond the signed 64-bit range has
  // become a double and is refused here.
  if (!value.is_number_integer()) typeMismatch(path, "an integer", value);
  return value.get<std::int64_t>();
}

std::vector<std::string> decodeStringList(const AnyCodable& value, std::string_view path) {
  if (!value.is_array()) typeMismatch(path, "an array", value);
  std::vector<std::string> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The index, counted from 0, joins the path without a dot: a number as second item of
    // "servers" is reported at "servers[1]".
    items.push_back(decodeString(value[i], std::string(path) + "[" + std::to_string(i) + "]"));
  }
  return items;
}

std::map<std::string, std::string> decodeStringMap(const AnyCodable& value, std::string_view path) {
  requireObject(value, path);
  std::map<std::string, std::string> items;
  for (const auto& [key, item] : value.items()) {
    // Each key becomes the last part of its value's path, so an error names the entry.
    items.emplace(key, decodeString(item, memberPath(path, key)));
  }
  return items;
}

std::string requiredString(const AnyCodable& object, std::string_view key, std::string_view path) {
  return decodeString(requiredMember(object, key, path), memberPath(path, key));
}

bool requiredBool(const AnyCodable& object, std::string_view key, std::string_view path) {
  return decodeBool(requiredMember(object, key, path), memberPath(path, key));
}

std::int64_t requiredInt64(const AnyCodable& object, std::string_view key, std::string_view path) {
  return decodeInt64(requiredMember(object, key, path), memberPath(path, key));
}

std::optional<std::string> optionalString(const AnyCodable& object, std::string_view key,
                                          std::string_view path) {
  const auto* member = optionalMember(object, key);
  // Only a missing or null member reads as absent; one of the wrong type still throws in the
  // decode call below.
  if (!member) return std::nullopt;
  return decodeString(*member, memberPath(path, key));
}

std::optional<bool> optionalBool(const AnyCodable& object, std::string_view key,
                                 std::string_view path) {
  const auto* member = optionalMember(object, key);
  if (!member) return std::nullopt;
  return decodeBool(*member, memberPath(path, key));
}

}  // namespace varno::coding
