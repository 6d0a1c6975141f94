/*
 * Replaces unpaired surrogate escapes in JSON text, tracking only whether the walk is inside a
 * string. Unchanged stretches are copied in bulk, from `copiedUpTo` to the next replacement, and
 * the result is dropped when nothing was replaced.
 */
#include "QuorlMCPStore/Json/JsonLoneSurrogates.hpp"

#include <cstdint>

namespace varno {
namespace {

// The code unit of a "\uXXXX" escape at `at` (its backslash), or nullopt when none stands there.
std::optional<std::uint32_t> escapedUnit(std::string_view text, std::size_t at) {
  // The length test comes first, so callers may pass a position beyond the end of the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t index = at + 2; index < at + 6; ++index) {
    const char c = text[index];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool isHigh(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
  std::string out;
  bool replaced = false;
  std::size_t copiedUpTo = 0;
  bool inString = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!inString) {
      if (c == '"') inString = true;
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    const std::optional<std::uint32_t> unit = escapedUnit(text, at);
    if (!unit) {
      ++at;  // the escaped character, a quote or backslash among them
      continue;
    }
    bool lone = false;
    if (isHigh(*unit)) {
      const std::optional<std::uint32_t> next = escapedUnit(text, at + 6);
      if (next && isLow(*next)) {
        // Eleven here and one from the loop step over both six-byte escapes.
        at += 11;  // the pair, whole
        continue;
      }
      lone = true;
    } else {
      lone = isLow(*unit);
    }
    if (lone) {
      out.append(text.substr(copiedUpTo, at - copiedUpTo));
      out += "\\ufffd";
      copiedUpTo = at + 6;
      replaced = true;
    }
    at += 5;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copiedUpTo));
  return out;
}

}  // namespace varno
