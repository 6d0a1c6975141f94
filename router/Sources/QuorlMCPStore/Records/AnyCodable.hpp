#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno {

// The JSON value every free-form payload travels in (parameters, results, schemas, stored
// files). Objects keep their keys sorted by byte, which for UTF-8 is code-point order.
//
// Use parseJson() rather than nlohmann's own parse: it applies the system's number rule (an
// integral number that fits 64 bits is an integer, everything else a double).
using AnyCodable = nlohmann::json;

// Thrown when text is not one well-formed JSON value; what() names the problem, in UTF-8
// whatever the text was.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects parseJson takes: far above any real message or store
// file, and low enough that code walking a value recursively never runs out of stack.
inline constexpr int kMaxJsonDepth = 512;

// The error of a parser that failed with `what` on `text`, as parseJson throws it: one that names
// the first byte that is not UTF-8, when there is one, and is UTF-8 itself.
JsonParseError jsonParseError(std::string_view text, std::string_view what);

// Parses one JSON value and normalises its numbers (see normalizeNumbers). Text nested deeper
// than kMaxJsonDepth is refused like any other malformed text.
AnyCodable parseJson(std::string_view text);

// Integral numbers that fit a signed 64-bit integer become integers (so 3.0 is 3); unsigned
// numbers beyond that range and fractional numbers become doubles.
void normalizeNumbers(AnyCodable& value);

// Equality by kind and payload: unlike nlohmann's operator==, the integer 1 and the double 1.0
// are different values.
bool strictlyEqual(const AnyCodable& a, const AnyCodable& b);

}  // namespace varno
