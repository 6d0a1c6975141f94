#pragma once

#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// parseJson for the text of a record file: the same document and the same rules (numbers
// normalised, nesting held to kMaxJsonDepth, the last of repeated keys counts, one value and
// nothing after it), and JsonParseError for text that is not JSON.
//
// A record holds a whole skill, which can be megabytes in one string. Each string is decoded
// straight from the text into its value, allocated once at its exact size, so a parse holds the
// text and the document and nothing else of that size (the general parser gathers every string
// twice more, in buffers that grow by doubling).
AnyCodable parseRecordJson(std::string_view text);

}  // namespace varno
