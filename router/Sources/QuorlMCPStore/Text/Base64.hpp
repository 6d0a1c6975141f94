#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::base64 {

// Standard Base64 (RFC 4648 alphabet), padded, without line breaks.
std::string encode(std::string_view bytes);

// The bytes of a standard, padded Base64 text; nullopt for anything else (a length that is not
// a multiple of four, characters outside the alphabet, line breaks, misplaced padding, or bits
// left over after the last character), so a damaged text is never taken for other bytes.
std::optional<std::string> decode(std::string_view text);

}  // namespace varno::base64
