#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace varno {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// Replaces every occurrence of every non-empty secret with "[REDACTED]". All occurrences are
// found in the original text first and overlapping ones are hidden together, so a longer secret
// is never left half-shown by a shorter one inside it, and a marker already put in is never
// searched again (a secret such as "E" cannot break it apart). Occurrences that only touch each
// other keep a marker each.
std::string redactSecrets(std::string_view text, const std::set<std::string>& secrets);

// A filled value shorter than this many characters is not searched for: it is ordinary text
// (`${env:DEBUG}` = "1", "mcp"), no secret, and hiding it would garble every text that holds it
// ("HTTP 40[REDACTED] from …").
inline constexpr std::size_t kShortestHiddenValue = 6;

// The forms a filled value travels in and may come back in: as filled; percent-encoded (upper
// and lower case escapes, a space also as "+"), as a url carries it; percent-decoded (a "+" kept
// and read as a space), as a server that reads its url echoes it (`a+b%2Fc` → `a b/c`). None for
// a value of fewer than kShortestHiddenValue characters.
std::set<std::string> hiddenForms(std::string_view value);

// The text with every form hidden as redactSecrets hides it, cut by the excerpt rule
// (logExcerpt): whole when the hidden text fits in `limit` bytes, else its first `limit` bytes and
// how long the text was. Hidden before the cut, so a value the cut would split is not half shown,
// and never longer than the cut: only as much of the text is searched as the cut can show, so a
// huge text made of a value costs no more than its excerpt.
std::string redactedExcerpt(std::string_view text, const std::set<std::string>& forms,
                            std::size_t limit);

}  // namespace varno
