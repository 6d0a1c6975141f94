#pragma once

#include <string_view>

namespace varno {

// Walks the text once, outside strings, and throws JsonParseError when arrays and objects open
// deeper than kMaxJsonDepth. Brackets that do not balance are left for the parser to report.
void checkJsonNestingDepth(std::string_view text);

}  // namespace varno
