#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno {

// The first `count` user-perceived characters (extended grapheme clusters) of UTF-8 text, so a
// cut never splits an accent from its letter or a multi-byte character.
std::string graphemePrefix(std::string_view text, std::size_t count);

}  // namespace varno
