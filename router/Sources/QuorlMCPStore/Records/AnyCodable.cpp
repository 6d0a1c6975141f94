/*
 * Parses JSON into values whose numbers have one canonical form, and compares such values
 * strictly. parseJson first bounds the nesting depth, then parses, then normalises numbers in
 * place; library parse errors leave it as JsonParseError. The depth check comes first because
 * normalizeNumbers and strictlyEqual recurse once per level.
 */
#include "QuorlMCPStore/Records/AnyCodable.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "QuorlMCPStore/Json/JsonNestingDepth.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

// Scans bytes without parsing, counting both bracket kinds in one depth. Brackets inside strings
// do not count, and an escaped quote does not end a string. Exactly kMaxJsonDepth levels pass; one
// more throws. Mismatched brackets are left for the parser to reject.
void checkJsonNestingDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    const char c = text[offset];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) {
          throw JsonParseError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                               " levels at byte " + std::to_string(offset));
        }
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
}

JsonParseError jsonParseError(std::string_view text, std::string_view what) {
  // The parser quotes the bytes it stopped at, and an error text travels on into answers and
  // logs: text that is not UTF-8 is named as such, and nothing else of it is repeated.
  if (const auto offset = firstIllFormedUtf8Byte(text)) {
    return JsonParseError("not valid UTF-8 (the byte at offset " + std::to_string(*offset) +
                          " is not part of a UTF-8 character)");
  }
  return JsonParseError(decodeUtf8Lossy(what));
}

AnyCodable parseJson(std::string_view text) {
  checkJsonNestingDepth(text);
  AnyCodable value;
  try {
    value = AnyCodable::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw jsonParseError(text, error.what());
  }
  normalizeNumbers(value);
  return value;
}

void normalizeNumbers(AnyCodable& value) {
  switch (value.type()) {
    case AnyCodable::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        value = static_cast<std::int64_t>(number);
      } else {
        // Above the int64 range, so it becomes a double and may lose low digits:
        // 18446744073709551615 turns into 2^64.
        value = static_cast<double>(number);
      }
      break;
    }
    case AnyCodable::value_t::number_float: {
      const double number = value.get<double>();
      // 2^63 is exactly representable; anything below it that is integral fits int64.
      constexpr double kTwoTo63 = 9223372036854775808.0;
      // Integral doubles become integers, so 1.0 and 1e3 end as 1 and 1000, and -0.0 as 0. The
      // upper bound is strict because 2^63 itself does not fit int64, while -2^63 does.
      if (std::isfinite(number) && std::trunc(number) == number && number >= -kTwoTo63 &&
          number < kTwoTo63) {
        value = static_cast<std::int64_t>(number);
      }
      break;
    }
    case AnyCodable::value_t::array:
    case AnyCodable::value_t::object:
      for (auto& element : value) normalizeNumbers(element);
      break;
    default:
      break;
  }
}

namespace {
bool isInteger(const AnyCodable& v) { return v.is_number_integer(); }
}  // namespace

bool strictlyEqual(const AnyCodable& a, const AnyCodable& b) {
  if (a.is_number() && b.is_number()) {
    // The library's == would call 1 and 1.0 equal; here an integer never equals a float, so values
    // should be normalised before they are compared.
    if (isInteger(a) != isInteger(b)) return false;
    if (isInteger(a)) {
      // Compare through the signed view; normalised values never hold huge unsigned numbers.
      if (a.is_number_unsigned() || b.is_number_unsigned()) return a == b;
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!strictlyEqual(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding every key of a in b proves the key sets are the same. Key order
    // plays no part, unlike element order in arrays.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !strictlyEqual(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace varno
