#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Line-based reading and rewriting of a client's TOML configuration. This is deliberately not
// a TOML parser: the client's file is kept line for line, and only whole tables are dropped,
// renamed or appended, so everything the application does not own passes through untouched.
// Lines are split at "\n" only; a line that still ends in "\r" is never a header.
namespace varno::TomlLines {

// Spaces and tabs trimmed from both ends (nothing else).
std::string_view trim(std::string_view text);

// The lines between "\n" characters (a final "\n" gives a last, empty line).
std::vector<std::string_view> split(std::string_view text);

// The name of a table header line: after trimming, the line begins with "[" and ends with "]"
// and does not begin with "[[". The name is what stands between the outer brackets, not
// trimmed further.
std::optional<std::string> tableHeader(std::string_view line);

// The name of an array-of-tables header line ("[[name]]"), the same way.
std::optional<std::string> arrayTableHeader(std::string_view line);

// Whether a table name is `prefix` itself or a table below it ("prefix.…").
bool isUnder(std::string_view name, std::string_view prefix);

// Drops every table whose name is under `headerPrefix`, with all the lines up to the next
// header (comments and blank lines included). Any other header ends the dropping; so does an
// array-of-tables header outside the prefix, which stays. An array-of-tables header under the
// prefix is dropped like a table. Lines are joined again with "\n"; a run of line breaks at the
// end is cut to one.
std::string removeTables(std::string_view text, std::string_view headerPrefix);

struct Renamed {
  std::string text;
  bool changed = false;
};

// Rebuilds every header under `from` as the old line's leading spaces and tabs, then the header
// with `to` in place of `from` (anything after the closing bracket is dropped); other lines
// stay.
Renamed renameTablePrefix(std::string_view text, std::string_view from, std::string_view to);

// A TOML basic string, quotes included: backslashes doubled, then double quotes escaped.
// Control characters, which a basic string cannot hold, are written as escapes too, so a value
// can never end the line or the string early.
std::string quoted(std::string_view value);

// The value without one surrounding pair of double quotes, when it has them; nothing else is
// undone (escapes stay as written, single quotes stay).
std::string unquoted(std::string_view value);

// Key and value of a "key = value" line, both trimmed; nullopt for an empty line, a comment
// ("#" first) or a line without "=". The line is trimmed first.
std::optional<std::pair<std::string, std::string>> keyValue(std::string_view line);

// The text between the first `open` and the last `close` bracket, split at every "," (pieces
// are not trimmed, empty ones stay). No such bracket pair gives no pieces.
std::vector<std::string_view> bracketedPieces(std::string_view value, char open, char close);

// The elements of an array written on one line: the text between the first "[" and the last
// "]", split at every ",", each piece trimmed and unquoted, empty pieces dropped. No such
// bracket pair gives an empty list.
std::vector<std::string> oneLineArray(std::string_view value);

}  // namespace varno::TomlLines
