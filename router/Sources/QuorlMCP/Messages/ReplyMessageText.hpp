#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The message that one reply body or one event carries: decoded, trimmed of white space and
// line breaks at both ends, and put on one line by turning each line feed into a space (a
// pretty-printed JSON document stays valid). Nothing when only white space is left.
std::optional<std::string> replyMessageText(std::string_view bytes);

}  // namespace varno
