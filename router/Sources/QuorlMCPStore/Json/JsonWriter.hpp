#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace varno {

// Thrown when a value cannot be written as JSON (a NaN or infinite double, a text that is not
// well-formed UTF-8).
class JsonEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JsonEncodeError of a text that is not well-formed UTF-8.
class JsonTextNotUtf8Error : public JsonEncodeError {
 public:
  JsonTextNotUtf8Error() : JsonEncodeError("Invalid text in JSON: not valid UTF-8") {}
};

// A binary value of this subtype is a number token kept exactly as a file wrote it ("1.0",
// "-0", "18446744073709551616"); every writer below writes its bytes unchanged. Only readers of
// files the user owns make such values, so that a rewrite never changes a number it did not
// mean to touch.
inline constexpr std::uint8_t kJsonRawNumberSubtype = 0x4e;

// The store's file form: keys sorted by code point, two-space indentation, `"key" : value`,
// forward slashes escaped as `\/`, UTF-8 kept as is, empty containers as "{\n\n}" / "[\n\n]".
std::string prettyJson(const nlohmann::json& value, bool trailingNewline);

// The same layout with the object keys in the order they were inserted (trash records).
std::string prettyJsonOrdered(const nlohmann::ordered_json& value, bool trailingNewline);

// One line without any whitespace, same escaping rules; used for JSON-RPC lines.
std::string compactJson(const nlohmann::json& value);
std::string compactJsonOrdered(const nlohmann::ordered_json& value);

// Appends the JSON string literal (quotes included) for `text` with the writer's escaping.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace varno
