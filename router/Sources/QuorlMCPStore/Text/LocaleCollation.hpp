#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The locale whose collation orders names for the user: LC_ALL, else LC_COLLATE, else LANG, as
// POSIX looks them up. The codeset and modifier are dropped ("de_DE.UTF-8" gives "de_DE");
// "C", "POSIX" or nothing set give "" (the root collation, still a linguistic order).
std::string userCollationLocale();

// How finely the collation tells names apart: `secondary` ignores case ("Beta" and "beta" are
// equal), `tertiary` (the collator's default) does not.
enum class CollationStrength { primary, secondary, tertiary };

// For each name, its rank in the collation of `locale`: names that the collation holds equal
// share a rank, and a lower rank sorts first. Computed from ICU sort keys, so comparing ranks
// gives the same answers as comparing the names with the collator. Without a usable collator
// the names are ranked by their bytes (code-point order).
std::vector<std::uint32_t> collationRanks(const std::vector<std::string_view>& names,
                                          const std::string& locale,
                                          CollationStrength strength = CollationStrength::tertiary);

}  // namespace varno
