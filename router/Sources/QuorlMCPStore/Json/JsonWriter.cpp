/*
 * Turns JSON values into text in an indented and a one-line form. Each of the four public writers
 * starts an empty string and hands it to a recursive template, which walks objects and arrays
 * itself and passes every other value to appendScalar. Object keys and string values both go
 * through appendJsonString, so they share one set of escaping rules. A value that cannot be
 * written throws from whatever level it is found at, so these writers return a whole text or
 * nothing.
 */
#include "QuorlMCPStore/Json/JsonWriter.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

void appendDouble(std::string& out, double number) {
  // JSON has no form for these values; without the check snprintf would write "nan" or "inf" into
  // the text.
  if (!std::isfinite(number)) throw JsonEncodeError("Invalid number in JSON: not finite");
  // Integral doubles print without a fraction, as the platform encoder does.
  if (std::trunc(number) == number && std::fabs(number) < 1e15) {
    // Below 1e15 the cast is exact: 3.0 gives "3" and -0.0 gives "0". An integral value from 1e15
    // up takes the loop below instead, which writes 1e15 as "1e+15".
    out += std::to_string(static_cast<long long>(number));
    return;
  }
  // Shortest text that reads back as the same double.
  std::array<char, 32> buffer{};
  // 17 significant digits identify any finite double, so the last round always leaves a text that
  // reads back. 0.1 stops at 15 digits as "0.1", while 0.1 + 0.2 needs all 17:
  // "0.30000000000000004".
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buffer.data(), buffer.size(), "%.*g", precision, number);
    if (std::strtod(buffer.data(), nullptr) == number) break;
  }
  out += buffer.data();
}

template <typename Json>
void appendScalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      appendDouble(out, value.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      appendJsonString(out, value.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      // Other binary values have no JSON form. The bytes are not checked here, so whoever builds a
      // value of this subtype must have put one complete number token in it.
      if (!bytes.has_subtype() || bytes.subtype() != kJsonRawNumberSubtype) {
        throw JsonEncodeError("Unsupported value type");
      }
      out.append(bytes.begin(), bytes.end());
      break;
    }
    default:
      throw JsonEncodeError("Unsupported value type");
  }
}

void appendIndent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Writes no indentation before the value's first character, because the caller has already placed
// it on its line. `depth` is the level of the closing bracket, and members sit one deeper: an
// array under a key of the root object gets its items after four spaces and its "]" after two.
template <typename Json>
void appendPretty(std::string& out, const Json& value, int depth) {
  if (value.is_object() || value.is_array()) {
    const bool isObject = value.is_object();
    out += isObject ? '{' : '[';
    // This line feed and the one before the closing bracket do not depend on there being members,
    // which gives an empty container its blank line.
    out += '\n';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      appendIndent(out, depth + 1);
      // Only iterators over an object have a key; nlohmann throws when key() is called on one over
      // an array.
      if (isObject) {
        appendJsonString(out, it.key());
        out += " : ";
      }
      appendPretty(out, it.value(), depth + 1);
    }
    out += '\n';
    appendIndent(out, depth);
    out += isObject ? '}' : ']';
    return;
  }
  appendScalar(out, value);
}

// Adds no line feed of its own, and appendJsonString escapes those inside texts, so the result
// stays on one line.
template <typename Json>
void appendCompact(std::string& out, const Json& value) {
  if (value.is_object() || value.is_array()) {
    const bool isObject = value.is_object();
    out += isObject ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ',';
      first = false;
      if (isObject) {
        appendJsonString(out, it.key());
        out += ':';
      }
      appendCompact(out, it.value());
    }
    out += isObject ? '}' : ']';
    return;
  }
  appendScalar(out, value);
}

}  // namespace

namespace {

// Which bytes a JSON string cannot hold as they are: quote, backslash, slash (escaped as the
// platform encoder does) and the control characters; and the bytes past ASCII, which are
// copied only as parts of well-formed UTF-8 characters.
constexpr std::array<bool, 256> jsonWriterEscapedBytes() {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 0x20; ++byte) escaped[static_cast<std::size_t>(byte)] = true;
  for (int byte = 0x80; byte < 0x100; ++byte) escaped[static_cast<std::size_t>(byte)] = true;
  escaped['"'] = escaped['\\'] = escaped['/'] = true;
  return escaped;
}
constexpr std::array<bool, 256> kJsonWriterEscapedBytes = jsonWriterEscapedBytes();

}  // namespace

// Alternates between copying a run of plain bytes and handling the one character that ended it.
// When it throws, `out` keeps the opening quote and whatever was copied before the bad byte, so a
// caller that catches the error must drop that text.
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t index = 0;
  while (index < text.size()) {
    // Long texts (a search answer, a cached schema) are mostly plain: copy each plain run at once.
    std::size_t plain = index;
    while (plain < text.size() &&
           !kJsonWriterEscapedBytes[static_cast<unsigned char>(text[plain])]) {
      ++plain;
    }
    out.append(text.data() + index, plain - index);
    // The run reached the end of the text, so there is no byte at `plain` to look at.
    if (plain == text.size()) break;
    const char c = text[plain];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // JSON text is UTF-8: bytes that are not would make a line or file no reader takes, so
      // the value cannot be written (callers show such text through decodeUtf8Lossy first).
      const std::size_t length = utf8CharacterLengthAt(text, plain);
      if (length == 0) throw JsonTextNotUtf8Error();
      // Copying the whole character moves `index` past its continuation bytes, which would
      // otherwise be taken for the start of a character.
      out.append(text.data() + plain, length);
      index = plain + length;
      continue;
    }
    index = plain + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
    }
  }
  out += '"';
}

std::string prettyJson(const nlohmann::json& value, bool trailingNewline) {
  std::string out;
  appendPretty(out, value, 0);
  if (trailingNewline) out += '\n';
  return out;
}

std::string prettyJsonOrdered(const nlohmann::ordered_json& value, bool trailingNewline) {
  std::string out;
  appendPretty(out, value, 0);
  if (trailingNewline) out += '\n';
  return out;
}

std::string compactJson(const nlohmann::json& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

// Objects with the same members inserted in a different order give different lines here, while
// compactJson gives the same one.
std::string compactJsonOrdered(const nlohmann::ordered_json& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

}  // namespace varno
