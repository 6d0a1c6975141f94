#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The byte offsets at which the first `limit` extended grapheme clusters (user-perceived
// characters) of UTF-8 `text` end, in order; fewer when the text has fewer. ASCII text is
// segmented without ICU (each character is a cluster, but CR LF is one); other text needs ICU,
// and without it the answer is null.
std::optional<std::vector<std::size_t>> graphemeClusterEnds(std::string_view text,
                                                            std::size_t limit);

// The first `count` user-perceived characters of UTF-8 text, so a cut never splits an accent
// from its letter or a multi-byte character.
std::string graphemePrefix(std::string_view text, std::size_t count);

// The number of user-perceived characters of UTF-8 text, so a combining accent or a CR LF pair
// counts once. Plain ASCII without carriage returns, the usual form of a cached schema, is
// counted without segmenting.
std::int64_t characterCount(std::string_view text);

}  // namespace varno
