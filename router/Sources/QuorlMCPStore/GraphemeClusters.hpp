#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace varno {

// The byte offsets at which the first `limit` extended grapheme clusters (user-perceived
// characters) of UTF-8 `text` end, in order; fewer when the text has fewer. ASCII text is
// segmented without ICU (each character is a cluster, but CR LF is one); other text needs ICU,
// and without it the answer is null.
std::optional<std::vector<std::size_t>> graphemeClusterEnds(std::string_view text,
                                                            std::size_t limit);

}  // namespace varno
