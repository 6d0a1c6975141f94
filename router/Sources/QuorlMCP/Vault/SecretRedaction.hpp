#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/Vault/HiddenForms.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// Replaces every occurrence of every form with "[REDACTED]". Overlapping occurrences are hidden
// together, so a longer secret is never left half-shown by a shorter one inside it, and a marker
// already put in is never searched again (a secret such as "E" cannot break it apart).
// Occurrences that only touch each other keep a marker each. The whole text is searched, one
// place after another, without keeping a list of what was found: the work grows with the text,
// and nothing beyond the hidden text is held.
std::string redactSecrets(std::string_view text, const HiddenForms& forms);

// The text with every form hidden as redactSecrets hides it, cut by the excerpt rule
// (logExcerpt): whole when it fits in `limit` bytes, else at most `limit` bytes and how long the
// text was. Hidden before the cut, so a value the cut would split is not half shown, and never
// longer than the cut. Only the first `limit` bytes are searched (an occurrence beginning there
// is read to its end): what lies beyond is never shown, so a huge text costs no more than its
// excerpt.
std::string redactedExcerpt(std::string_view text, const HiddenForms& forms, std::size_t limit);

// The value with every string in it hidden as redactedExcerpt hides a text, keys as well as
// values, whatever their place, and every number whose written form (its digits) holds a form
// replaced by the "[REDACTED]" string, so the value stays valid JSON; cut so that its strings
// together take at most `limit` bytes: the walk goes in order and each string gets what the
// strings before it left (as much as it shows, or as was searched of it when hiding made it
// shorter; each member and element counts one byte too, a number as many as it is written
// with); the string where the room runs out is cut by the excerpt rule, and members and
// elements after it are left out. So no more than `limit` bytes are searched in all, and one
// number beyond them (a number is searched whole). Walked without recursion, at any depth.
AnyCodable redactedJson(AnyCodable value, const HiddenForms& forms, std::size_t limit);

// A JSON text with every number whose written form holds a form replaced by the "[REDACTED]"
// string, or nullopt when none does. A number is compared as its writer wrote it: once parsed,
// one of more digits than a 64-bit integer holds is a double that has lost them.
std::optional<std::string> numbersHiddenAsWritten(std::string_view json, const HiddenForms& forms);

}  // namespace varno
