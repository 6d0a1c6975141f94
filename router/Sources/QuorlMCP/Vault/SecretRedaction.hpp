#pragma once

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

}  // namespace varno
