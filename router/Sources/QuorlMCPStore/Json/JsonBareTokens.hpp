#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The text with some of its bare tokens replaced: each run of letters, digits, '+', '-' and '.'
// outside a string (a number, true, false, null, or what a lenient writer puts in their place)
// is offered to `replace`, which answers its replacement or nothing to keep it. nullopt when
// nothing was replaced. The text need not be valid JSON; strings are skipped by their quotes
// and escapes.
std::optional<std::string> withBareTokensReplaced(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view token)>& replace);

// The text with every number JSON cannot hold written as null: NaN, Infinity and -Infinity (as
// Python's json module and others write floats that are not finite) and a number too large for
// a double (1e400). nullopt when it holds none. A reader of JavaScript's JSON gets the same
// values from such a writer (NaN and the infinities are written as null there).
std::optional<std::string> withNonFiniteNumbersAsNull(std::string_view text);

// Whether a bare token is a number (digits first, after a sign).
bool isNumberToken(std::string_view token);

}  // namespace varno
