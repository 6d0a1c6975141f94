#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno::testing {

// The words of the other desktop platform that no text agents read may use here: its secret
// store and tools, its build tools, its language's idioms, its own names. Compared without
// regard to ASCII case, except where a word's case tells it from an id ("iCloud" is the
// platform's service, "icloud-sync" a help topic's file name).
std::vector<std::string> otherPlatformWordsIn(std::string_view text);

}  // namespace varno::testing
