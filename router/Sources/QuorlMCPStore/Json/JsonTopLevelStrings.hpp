#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The values of a few top-level members of a JSON object, read without building the document:
// a cached tool schema is parsed at every start for two strings, and building each file's whole
// tree cost most of the start-up.
//
// nullopt when the text is a well-formed JSON value other than an object. Otherwise one entry
// per key: the member's string value, or nullopt when the member is missing or not a string.
// Where a key repeats, the last member counts, as parseJson keeps it. Throws JsonParseError
// exactly where parseJson would (malformed text, nesting deeper than kMaxJsonDepth).
std::optional<std::vector<std::optional<std::string>>> jsonTopLevelStrings(
    std::string_view text, const std::vector<std::string_view>& keys);

}  // namespace varno
