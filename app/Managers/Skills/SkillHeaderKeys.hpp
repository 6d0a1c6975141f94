#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno::skillHeaderKeys {

// The entries of a skill's header (either form: YAML front matter or the application's comment)
// that are the user's own rather than Varno's: every key besides those Varno reads and writes
// (name, title, description, active, tags, x-varno-managed), such as a client's
// `allowed-tools`, `disable-model-invocation` or `argument-hint`. Each entry is its key line and
// the lines that continue its value (a list, a block), exactly as written, in the header's
// order, joined by "\n" without a final break. A comment header cannot hold a line with "-->",
// and a continued line that reads as one of Varno's keys would be taken for it there, so such an
// entry is left out of `forCommentHeader`.
std::vector<std::string> userEntries(std::string_view markdown);

// `text` (a header Varno made, which ends with a line "-->" or "---" closing it) with `entries`
// put in before that closing line; `text` unchanged without entries or without a header.
std::string withEntries(std::string text, const std::vector<std::string>& entries);

// The entries a comment header can hold as they are.
std::vector<std::string> forCommentHeader(const std::vector<std::string>& entries);

}  // namespace varno::skillHeaderKeys
