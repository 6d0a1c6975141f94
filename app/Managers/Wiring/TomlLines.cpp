/*
 * Edits TOML line by line, so that lines it does not touch keep their exact text. scan labels each
 * line as a header, key, continuation, blank or other and gives headers and keys their full dotted
 * name; the functions that remove, extract or rename tables act on those labels. Names are put in
 * one normal spelling by readKeyPath and key, which lets isUnder compare them as plain text. The
 * pieces are views into the caller's text, which must outlive them.
 */
#include "Managers/Wiring/TomlLines.hpp"

#include <cstdio>

namespace varno::TomlLines {
namespace {

bool isBareKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// trim removes only spaces and tabs, so the "\r" of a "\r\n" file has to be taken off first.
std::string_view withoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void skipSpaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

// One key of a key path at `at` (bare, "basic" or 'literal'), advancing past it. Escapes of a
// basic key are undone for the common forms; a key is only ever compared, never written back.
std::optional<std::string> readKey(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  std::string key;
  if (text[at] == '"' || text[at] == '\'') {
    const char quote = text[at++];
    while (at < text.size() && text[at] != quote) {
      // Only basic keys have escapes. Stepping over the backslash also keeps an escaped quote from
      // ending the key; in a literal key the backslash is an ordinary character.
      if (quote == '"' && text[at] == '\\' && at + 1 < text.size()) {
        const char escaped = text[++at];
        key += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      } else {
        key += text[at];
      }
      ++at;
    }
    // The closing quote never came, so this is no key.
    if (at >= text.size()) return std::nullopt;
    ++at;
    return key;
  }
  while (at < text.size() && isBareKeyCharacter(text[at])) key += text[at++];
  if (key.empty()) return std::nullopt;
  return key;
}

// A dotted key path at `at` ("a . 'b c'.d"), written back as a name; the spaces after it are
// skipped too.
std::optional<std::string> readKeyPath(std::string_view text, std::size_t& at) {
  std::string name;
  for (;;) {
    skipSpaces(text, at);
    auto part = readKey(text, at);
    if (!part) return std::nullopt;
    if (!name.empty()) name += '.';
    // Each part is spelled again by key, so a, "a" and 'a' all become a, while a part containing a
    // dot stays quoted: a.'b.c' becomes a."b.c" and is not mistaken for three parts.
    name += key(*part);
    skipSpaces(text, at);
    if (at < text.size() && text[at] == '.') {
      ++at;
      continue;
    }
    return name;
  }
}

bool onlyCommentAfter(std::string_view text, std::size_t at) {
  skipSpaces(text, at);
  return at == text.size() || text[at] == '#';
}

// Gives the normalized name when the whole line is a header between the given brackets, with
// nothing but a comment after it. "[a . b] # x" gives "a.b"; "[a] b" gives nullopt.
std::optional<std::string> header(std::string_view line, std::string_view open,
                                  std::string_view close) {
  const auto trimmed = trim(withoutCarriageReturn(line));
  if (!trimmed.starts_with(open)) return std::nullopt;
  // "[[a]]" also starts with "[", but belongs to arrayTableHeader.
  if (open == "[" && trimmed.starts_with("[[")) return std::nullopt;
  std::size_t at = open.size();
  auto name = readKeyPath(trimmed, at);
  if (!name || trimmed.substr(at, close.size()) != close) return std::nullopt;
  if (!onlyCommentAfter(trimmed, at + close.size())) return std::nullopt;
  return name;
}

// Where a value stands between lines: inside brackets or braces, or inside a multi-line string.
struct ValueState {
  int depth = 0;
  std::string_view openString;  // "\"\"\"" or "'''" while inside a multi-line string

  bool continues() const { return depth > 0 || !openString.empty(); }

  // Reads one line of a value (from `at`) and notes where it stands at the line's end.
  void read(std::string_view line, std::size_t at) {
    while (at < line.size()) {
      if (!openString.empty()) {
        // A backslash escapes the next character only in the """ form, so \" cannot begin the
        // closing quotes there. Two steps may pass the end of the line, which just ends the loop.
        if (openString == "\"\"\"" && line[at] == '\\') {
          at += 2;
        } else if (line.substr(at, 3) == openString) {
          // A multi-line string may end in quotes of its own right before the closing three, so
          // the whole run of quotes is consumed. Otherwise a leftover quote would be read as the
          // start of a new string.
          at += 3;
          while (at < line.size() && line[at] == openString[0]) ++at;
          openString = {};
        } else {
          ++at;
        }
        continue;
      }
      const char c = line[at];
      // Outside strings the rest is a comment, whose brackets must not change the depth.
      if (c == '#') return;
      // Tested before the single quote case, which would read """ as an empty string followed by
      // an opening quote.
      if (line.substr(at, 3) == "\"\"\"" || line.substr(at, 3) == "'''") {
        openString = line[at] == '"' ? "\"\"\"" : "'''";
        at += 3;
      } else if (c == '"' || c == '\'') {
        // A single-line string is skipped whole, so a bracket or "#" inside it has no effect: in
        // ["]", the depth stays 1 and the value continues on the next line.
        ++at;
        while (at < line.size() && line[at] != c) at += (c == '"' && line[at] == '\\') ? 2 : 1;
        ++at;
      } else {
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && depth > 0) --depth;
        ++at;
      }
    }
  }
};

std::string join(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string_view byteOrderMark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  return text.starts_with(mark) ? mark : std::string_view();
}

std::string_view trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Undone by join: n line breaks give n + 1 pieces, so "a\n" gives "a" and "", and the final break
// survives the round trip. A "\r" stays at the end of its piece.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The first line break decides for the whole text; text without one counts as "\n".
std::string_view lineEnding(std::string_view text) {
  const auto end = text.find('\n');
  return end != std::string_view::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

std::optional<std::string> tableHeader(std::string_view line) { return header(line, "[", "]"); }

std::optional<std::string> arrayTableHeader(std::string_view line) {
  return header(line, "[[", "]]");
}

// The dot test keeps "a.bc" from counting as under "a.b". Both names must be in the spelling that
// key produces.
bool isUnder(std::string_view name, std::string_view prefix) {
  return name == prefix ||
         (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
}

std::vector<Line> scan(std::string_view text) {
  std::vector<Line> lines;
  std::string table;
  ValueState value;
  std::size_t owner = 0;
  for (const auto raw : split(text)) {
    Line line;
    line.text = raw;
    const auto content = withoutCarriageReturn(raw);
    // Comes before the other tests because a line inside an open value can look like something
    // else: "[x]" within a multi-line array is an element, and "# x" within a multi-line string is
    // text.
    if (value.continues()) {
      line.kind = Line::Kind::continuation;
      line.owner = owner;
      value.read(content, 0);
    } else if (const auto trimmed = trim(content); trimmed.empty() || trimmed.front() == '#') {
      line.kind = Line::Kind::blank;
    } else if (auto name = tableHeader(raw)) {
      line.kind = Line::Kind::header;
      table = line.name = std::move(*name);
    } else if (auto array = arrayTableHeader(raw)) {
      line.kind = Line::Kind::arrayHeader;
      table = line.name = std::move(*array);
    } else {
      std::size_t at = content.find_first_not_of(" \t");
      auto path = readKeyPath(content, at);
      if (path && at < content.size() && content[at] == '=') {
        line.kind = Line::Kind::keyValue;
        // Keys are named from the root: "c.d = 1" below "[a.b]" becomes a.b.c.d, the same name it
        // would have if written out in full at the top.
        line.name = table.empty() ? *path : table + "." + *path;
        // The index this line is about to get, so that later continuation lines can point back to
        // it.
        owner = lines.size();
        value.read(content, at + 1);
      } else {
        line.kind = Line::Kind::other;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Drops a table in whichever way it is written: under its own header, or as dotted keys elsewhere.
// Comments and blank lines below a dropped header go with it, up to the next header.
std::string removeTables(std::string_view text, std::string_view prefix) {
  const auto lines = scan(text);
  std::vector<bool> dropped(lines.size(), false);
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    switch (line.kind) {
      case Line::Kind::header:
      case Line::Kind::arrayHeader:
        dropping = isUnder(line.name, prefix);
        dropped[i] = dropping;
        break;
      case Line::Kind::keyValue:
        dropped[i] = dropping || isUnder(line.name, prefix);
        break;
      case Line::Kind::continuation:
        // The owner comes earlier in the list, so its fate is already settled. A multi-line value
        // is thus kept or dropped as a whole.
        dropped[i] = dropped[line.owner];
        break;
      case Line::Kind::blank:
      case Line::Kind::other:
        dropped[i] = dropping;
        break;
    }
    if (!dropped[i]) kept.push_back(line.text);
  }
  auto result = join(kept);
  // Removal can leave a gap at the end, so repeated final line breaks shrink to one: "x\n\n\n"
  // becomes "x\n".
  const std::string ending(lineEnding(text));
  while (result.ends_with(ending + ending)) result.resize(result.size() - ending.size());
  return result;
}

// Selects by header alone, so dotted keys outside such a table are not taken. Each header decides
// anew, and an excluded name also excludes the tables below it.
std::string tablesUnder(std::string_view text, std::string_view prefix,
                        const std::vector<std::string>& excluded) {
  std::vector<std::string_view> taken;
  bool taking = false;
  for (const auto& line : scan(text)) {
    if (line.kind == Line::Kind::header || line.kind == Line::Kind::arrayHeader) {
      taking = isUnder(line.name, prefix);
      for (const auto& name : excluded) taking = taking && !isUnder(line.name, name);
    }
    if (taking) taken.push_back(line.text);
  }
  return join(taken);
}

Renamed renameTablePrefix(std::string_view text, std::string_view from, std::string_view to) {
  Renamed renamed;
  std::vector<std::string> rebuilt;
  for (const auto& line : scan(text)) {
    const bool table = line.kind == Line::Kind::header;
    if ((table || line.kind == Line::Kind::arrayHeader) && isUnder(line.name, from)) {
      const auto indent = line.text.substr(0, line.text.find_first_not_of(" \t"));
      const std::string_view open = table ? "[" : "[[";
      const std::string_view close = table ? "]" : "]]";
      // Keeps the indent and line end but writes the name anew: with from "a" and to "b", "[a.'x
      // y']" becomes [b."x y"]. A comment after the header is not carried over, and to is inserted
      // as given, so it must already be a valid key path.
      rebuilt.push_back(std::string(indent) + std::string(open) + std::string(to) +
                        line.name.substr(from.size()) + std::string(close) +
                        (line.text.ends_with('\r') ? "\r" : ""));
      renamed.changed = true;
    } else {
      rebuilt.emplace_back(line.text);
    }
  }
  for (std::size_t i = 0; i < rebuilt.size(); ++i) {
    if (i > 0) renamed.text += '\n';
    renamed.text += rebuilt[i];
  }
  return renamed;
}

std::string quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    // char may be signed; without the cast, UTF-8 bytes above 0x7F could compare as below 0x20 and
    // be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      // The escape takes six characters and a terminator, so eight bytes are enough.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  text += '"';
  return text;
}

std::string key(std::string_view name) {
  // An empty name cannot be written bare, so it becomes "". This also keeps readKeyPath's name
  // from staying empty after an empty first part, which would lose the dot.
  bool bare = !name.empty();
  for (const char c : name) bare = bare && isBareKeyCharacter(c);
  return bare ? std::string(name) : quoted(name);
}

}  // namespace varno::TomlLines
