#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Text helpers over UTF-8 that follow Unicode's character classes rather than the C locale's,
// so a no-break space or a line separator counts the same way everywhere the store trims or
// splits text.

// Removes white space and line breaks (the Unicode White_Space set) at both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Removes spaces (general category Zs) and tabs at both ends; line breaks stay.
std::string_view trimSpacesAndTabs(std::string_view text);

// Splits at every line-break character (U+000A to U+000D, U+0085, U+2028, U+2029), each of
// which ends a line, so n breaks give n + 1 lines. A carriage return directly followed by a line
// feed is one break: a file saved with CRLF line ends reads like the same file saved with LF.
std::vector<std::string_view> splitLines(std::string_view text);

// Full Unicode lower-casing without locale tailoring (so "İ" becomes "i" and a combining dot).
// Text without non-ASCII bytes takes a fast path that gives the same result; without ICU only
// the ASCII letters are lowered.
std::string unicodeLowercase(std::string_view text);

// The canonically composed form (NFC), so texts that differ only in how accents are encoded
// compare equal byte for byte. Without ICU the text stays as it is.
std::string unicodeNFC(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Where the first byte that is not part of a well-formed UTF-8 character lies; nullopt when
// every byte is.
std::optional<std::size_t> firstIllFormedUtf8Byte(std::string_view bytes);

// The byte count of the well-formed UTF-8 character that starts at `index`, or 0 when the bytes
// there are not one.
std::size_t utf8CharacterLengthAt(std::string_view bytes, std::size_t index);

// Bytes as UTF-8 text that keeps every byte: each backslash written "\\" and each byte that is
// not part of a well-formed UTF-8 character "\xNN" (two lowercase hexadecimal digits); all else
// as it is. Two different texts are never carried alike, and a text that is UTF-8 without a
// backslash (nearly every path) is carried unchanged. How a path that may hold any byte (a
// folder named in Latin-1) travels where only UTF-8 may (a vault request's JSON).
std::string escapedUtf8(std::string_view bytes);

// Bytes as UTF-8 text: every ill-formed sequence becomes one U+FFFD (one per maximal subpart,
// as Unicode recommends), so text that is not clean UTF-8 can still be shown or passed on. The
// one way a name or text from outside (a file name, a file's text, a program's output) is made
// fit for an answer, which the JSON writer refuses to carry ill-formed.
std::string decodeUtf8Lossy(std::string_view bytes);

// Whether the text holds a character that can steer a terminal or reorder the text shown
// around it: a C0 or C1 control (TAB, ESC, BEL and the line breaks among them) or DEL, or a
// bidirectional embedding, override or isolate (U+202A to U+202E, U+2066 to U+2069). A byte that
// is not well-formed UTF-8 counts too: a terminal may take a lone 0x9B for a control.
bool containsControlOrBidiOverride(std::string_view text);

// The text with each character containsControlOrBidiOverride looks for written as an escape
// ("\u001B", "\u202E"), and each byte that is not well-formed UTF-8 as "\xFF"; line feeds stay
// when `keepLineFeeds`. Everything else is left as it is.
std::string escapeControlsAndBidiOverrides(std::string_view text, bool keepLineFeeds);

// A name or text from outside as a message shows it on one line: control characters (DEL and
// the C1 controls among them) and bidirectional overrides become "?", and a text longer than
// `limit` bytes is cut at the first character that starts at or after that byte, with an
// ellipsis.
std::string shownOnOneLine(std::string_view text, std::size_t limit);

}  // namespace varno
