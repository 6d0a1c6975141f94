#pragma once

#include <cstdint>
#include <string_view>

namespace varno {

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text, so a
// combining accent or a CR LF pair counts once. Plain ASCII without carriage returns, the usual
// form of a cached schema, is counted without segmenting.
std::int64_t characterCount(std::string_view text);

}  // namespace varno
