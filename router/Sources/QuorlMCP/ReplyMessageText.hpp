#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// Bytes as UTF-8 text: every ill-formed sequence becomes one U+FFFD (one per maximal
// subpart, as Unicode recommends), so a reply body that is not clean UTF-8 still reaches the
// client, which reports it as a line it cannot parse.
std::string decodeUtf8Lossy(std::string_view bytes);

// The message that one reply body or one event carries: decoded, trimmed of white space and
// line breaks at both ends, and put on one line by turning each line feed into a space (a
// pretty-printed JSON document stays valid). Nothing when only white space is left.
std::optional<std::string> replyMessageText(std::string_view bytes);

}  // namespace varno
