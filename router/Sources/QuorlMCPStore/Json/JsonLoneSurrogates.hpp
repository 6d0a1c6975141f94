#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The text with every escaped lone surrogate inside its strings ("\udce9" with no high surrogate
// before it, or "\ud83d" with no low one after) written as "\ufffd", U+FFFD: what Python's json
// module writes for a file name that is not UTF-8 (its surrogate escapes), which no strict JSON
// reader takes. nullopt when it holds none. The text need not be valid JSON otherwise.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text);

}  // namespace varno
