#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Line-based rewriting of a client's TOML configuration. The client's file is kept line for
// line, and only whole tables (or whole key/value entries) are dropped, renamed or appended, so
// the user's comments and layout pass through untouched. Lines are told apart the way TOML tells
// them: a line inside a multi-line string or array is never a header, headers may have spaces
// inside their brackets and a comment after them, and a line may end in "\r\n". Every rewrite
// is checked against a real parse before it is written (see TomlDocument).
namespace varno::TomlLines {

// The UTF-8 byte-order mark the text starts with, or "" when it has none. TOML allows one
// before the first line; the rewrites work on the text after it and put it back in front.
std::string_view byteOrderMark(std::string_view text);

// Spaces and tabs trimmed from both ends (nothing else).
std::string_view trim(std::string_view text);

// The lines between "\n" characters (a final "\n" gives a last, empty line). A "\r" before the
// "\n" stays on its line.
std::vector<std::string_view> split(std::string_view text);

// "\r\n" when the text's first line break is one, else "\n".
std::string_view lineEnding(std::string_view text);

// The name of a table header line ("[a.b]", "[ a . b ] # note", "[a.\"b c\"]\r"): its keys joined
// with ".", a key written bare when it is a bare key and in double quotes otherwise; nullopt for
// any other line (an array-of-tables header included).
std::optional<std::string> tableHeader(std::string_view line);

// The name of an array-of-tables header line ("[[name]]"), the same way.
std::optional<std::string> arrayTableHeader(std::string_view line);

// Whether a table name is `prefix` itself or a table below it ("prefix.…").
bool isUnder(std::string_view name, std::string_view prefix);

// One line of a file as TOML reads it.
struct Line {
  enum class Kind {
    blank,         // empty, spaces or a comment
    header,        // a table header; `name` is the table
    arrayHeader,   // an array-of-tables header; `name` is the array
    keyValue,      // the first line of a key/value pair; `name` is its full dotted path
    continuation,  // a later line of a multi-line value; `owner` is its keyValue line
    other,         // anything else (the file is then no valid TOML)
  };
  std::string_view text;
  Kind kind = Kind::blank;
  std::string name;
  std::size_t owner = 0;
};

// Every line of the text, classified.
std::vector<Line> scan(std::string_view text);

// Drops every table whose name is under `prefix`, with all the lines up to the next header
// (comments and blank lines included), and every key/value pair whose full dotted path is under
// it (all of its lines). Any other header ends the dropping; so does an array-of-tables header
// outside the prefix, which stays. Lines are joined again with "\n"; a run of line breaks at
// the end is cut to one.
std::string removeTables(std::string_view text, std::string_view prefix);

// The lines of every table under `prefix` whose name is under none of `excluded`, in file order,
// each table with the lines that follow its header; the text's own line ends are kept.
std::string tablesUnder(std::string_view text, std::string_view prefix,
                        const std::vector<std::string>& excluded);

struct Renamed {
  std::string text;
  bool changed = false;
};

// Rebuilds every header under `from` as the old line's leading spaces and tabs, then the header
// with `to` in place of `from` (anything after the closing bracket is dropped, a "\r" kept);
// other lines stay.
Renamed renameTablePrefix(std::string_view text, std::string_view from, std::string_view to);

// A TOML basic string, quotes included: backslashes doubled, then double quotes escaped.
// Control characters, which a basic string cannot hold, are written as escapes too, so a value
// can never end the line or the string early.
std::string quoted(std::string_view value);

// A key as TOML writes it: bare when it holds only ASCII letters, digits, "_" and "-" (and is not
// empty), else quoted.
std::string key(std::string_view name);

}  // namespace varno::TomlLines
