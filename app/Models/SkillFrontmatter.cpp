/*
 * Splits a skill text into header values and a body, copying what it keeps out of the caller's
 * view. The first characters choose the YAML or the comment reader, and either one falls back to
 * treating the whole text as body when its closing marker is not found. The YAML reader walks the
 * header by index because a block scalar can consume several lines, while the comment reader
 * handles one line at a time. In both, a repeated key that yields a value again overwrites the
 * earlier one. No state is kept between calls.
 */
#include "Models/SkillFrontmatter.hpp"

#include <algorithm>
#include <utility>

#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::string_view kYamlMarker = "---";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

// The two block-scalar styles of a YAML value: ">" folds lines into one, "|" keeps them.
enum class BlockStyle { folded, literal };

SkillFrontmatter::Parsed withoutHeader(std::string_view content) {
  SkillFrontmatter::Parsed parsed;
  parsed.body = std::string(trimWhitespaceAndNewlines(content));
  return parsed;
}

std::size_t indentWidth(std::string_view line) {
  std::size_t width = 0;
  while (width < line.size() && (line[width] == ' ' || line[width] == '\t')) ++width;
  return width;
}

std::string_view stripLeading(std::string_view line, std::size_t count) {
  // The smaller of the two counts is cut, so text after the indentation is never lost: a count of
  // 4 on a line indented by 2 removes 2.
  return line.substr(std::min(count, indentWidth(line)));
}

std::string stripQuotes(std::string_view value) {
  const std::string_view trimmed = trimSpacesAndTabs(value);
  // A lone quote character is its own front and back, so the size test keeps it as text. Two
  // quotes in a row give an empty string, and unequal quotes stay in place.
  if (trimmed.size() > 1 && trimmed.front() == trimmed.back() &&
      (trimmed.front() == '"' || trimmed.front() == '\'')) {
    return std::string(trimmed.substr(1, trimmed.size() - 2));
  }
  return std::string(trimmed);
}

// The pieces of a comma-separated list after `clean`, empty ones left out.
template <typename Clean>
std::vector<std::string> commaSeparated(std::string_view text, Clean clean) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The bound includes `text.size()` so that an empty last piece is visited too. For "a,b",
  // `start` goes 0, 2, 4, and 4 exceeds the size 3, which ends the loop.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string piece(clean(text.substr(start, comma - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = comma + 1;
  }
  return pieces;
}

// "[a, b]", "a, b" and "['a', 'b']" all give a and b.
std::vector<std::string> parseTags(std::string_view value) {
  std::string_view text = trimSpacesAndTabs(value);
  // The size test keeps a lone "[" or "]" out of the branch, where `size() - 2` would wrap around.
  if (text.size() >= 2 && text.starts_with('[') && text.ends_with(']')) {
    text = text.substr(1, text.size() - 2);
  }
  return commaSeparated(text, stripQuotes);
}

void assign(std::string_view key, std::string value, SkillFrontmatter::Parsed& parsed) {
  // Moves `value` out, so it may run just once per call; each branch that uses it does so once. An
  // empty text becomes nullopt, which also clears a value set by an earlier line with the same
  // key.
  const auto optionalText = [&]() -> std::optional<std::string> {
    if (value.empty()) return std::nullopt;
    return std::move(value);
  };
  if (key == "name") {
    parsed.name = optionalText();
  } else if (key == "description") {
    parsed.description = optionalText();
  } else if (key == "tags") {
    parsed.tags = parseTags(value);
  } else if (key == "active") {
    // Every text other than "true" gives false here, not an absent value.
    parsed.active = unicodeLowercase(value) == "true";
  }
}

// A value of ">" or "|", optionally followed by a chomping sign, opens a block scalar; anything
// else after the indicator (an indentation digit, a comment) makes it an ordinary value.
std::optional<BlockStyle> blockStyle(std::string_view value) {
  // Must come before `substr(1)`, which throws on an empty view.
  if (value.empty()) return std::nullopt;
  const std::string_view rest = value.substr(1);
  if (!rest.empty() && rest != "-" && rest != "+") return std::nullopt;
  if (value.front() == '>') return BlockStyle::folded;
  if (value.front() == '|') return BlockStyle::literal;
  return std::nullopt;
}

// Joins neighbouring text lines with a space and turns each empty line into a line break: "a",
// "b", "", "c" gives "a b", a break, then "c". `previousBlank` starts true so that the text does
// not begin with a space.
std::string foldLines(const std::vector<std::string_view>& lines) {
  std::string text;
  bool previousBlank = true;
  for (const std::string_view line : lines) {
    if (line.empty()) {
      text += '\n';
    } else {
      if (!previousBlank) text += ' ';
      text += line;
    }
    previousBlank = line.empty();
  }
  return text;
}

// The block scalar's text and the index of the first header line it did not consume.
std::pair<std::string, std::size_t> collectBlockScalar(const std::vector<std::string_view>& lines,
                                                       std::size_t start, std::size_t keyIndent,
                                                       BlockStyle style) {
  std::vector<std::string_view> collected;
  std::optional<std::size_t> blockIndent;
  std::size_t index = start;
  for (; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (trimSpacesAndTabs(line).empty()) {
      // A blank line is kept as an empty one whatever its indentation, so it never ends the block,
      // and `foldLines` can recognise it by emptiness alone.
      collected.emplace_back();
      continue;
    }
    const std::size_t indent = indentWidth(line);
    // A line indented no deeper than the key belongs to the header again; `index` stays on it so
    // that the caller reads it next.
    if (indent <= keyIndent) break;
    // The first line with text fixes the block's indentation. With 4 there, a later line indented
    // by 6 keeps 2 spaces, and one indented by 3 loses just its 3.
    if (!blockIndent) blockIndent = indent;
    collected.push_back(stripLeading(line, std::min(indent, *blockIndent)));
  }
  while (!collected.empty() && collected.back().empty()) collected.pop_back();
  const std::string text =
      style == BlockStyle::literal ? joinText(collected, "\n") : foldLines(collected);
  // Trimming both ends makes the chomping signs "-" and "+" accepted but without effect on the
  // result.
  return {std::string(trimWhitespaceAndNewlines(text)), index};
}

SkillFrontmatter::Parsed parseYAML(std::string_view content) {
  const std::vector<std::string_view> lines = splitLines(content);
  if (lines.size() < 2) return withoutHeader(content);
  // The closing marker must be a whole line equal to "---", while the opening line need only start
  // with it. The size check above keeps `begin() + 1` within the list.
  const auto close = std::find(lines.begin() + 1, lines.end(), kYamlMarker);
  if (close == lines.end()) return withoutHeader(content);

  SkillFrontmatter::Parsed parsed;
  const std::vector<std::string_view> header(lines.begin() + 1, close);
  const std::vector<std::string_view> body(close + 1, lines.end());
  parsed.body = std::string(trimWhitespaceAndNewlines(joinText(body, "\n")));

  std::size_t index = 0;
  while (index < header.size()) {
    const std::string_view line = header[index];
    const std::string_view trimmed = trimSpacesAndTabs(line);
    const std::size_t colon = line.find(':');
    // The "#" test keeps a commented-out line such as "# name: x" from being read as a key.
    if (trimmed.empty() || trimmed.starts_with('#') || colon == std::string_view::npos) {
      ++index;
      continue;
    }
    const std::string key = unicodeLowercase(trimSpacesAndTabs(line.substr(0, colon)));
    // Only the first colon separates, so "description: use a: b" keeps "use a: b" as its value.
    const std::string_view value = trimSpacesAndTabs(line.substr(colon + 1));
    if (key != "name" && key != "description" && key != "tags" && key != "active") {
      ++index;
      continue;
    }
    if (const auto style = blockStyle(value)) {
      // `next` is at least `index + 1`, so the loop always moves on. The block's text goes to
      // `assign` without `stripQuotes`, so quotes around a block description remain part of it.
      auto [text, next] = collectBlockScalar(header, index + 1, indentWidth(line), *style);
      assign(key, std::move(text), parsed);
      index = next;
    } else {
      assign(key, stripQuotes(value), parsed);
      ++index;
    }
  }
  return parsed;
}

// The line split at its first ":" into at most two pieces, empty pieces left out (so ":a:b"
// gives a and b, and "key:" gives only key).
std::vector<std::string_view> splitAtFirstColon(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ':') continue;
    // A colon with nothing before it is passed over and does not count as the split: "::k:v:w"
    // gives k and "v:w".
    const bool appended = i > start;
    if (appended) pieces.push_back(line.substr(start, i - start));
    start = i + 1;
    if (appended) break;
  }
  if (start < line.size()) pieces.push_back(line.substr(start));
  return pieces;
}

SkillFrontmatter::Parsed parseCommentHeader(std::string_view content) {
  const std::size_t close = content.find(kCommentClose);
  if (close == std::string_view::npos) return withoutHeader(content);
  SkillFrontmatter::Parsed parsed;
  parsed.body =
      std::string(trimWhitespaceAndNewlines(content.substr(close + kCommentClose.size())));

  // The header still begins with "<!--", so a key on that same line reads as "<!-- title" and
  // matches nothing; keys count from the next line on.
  const std::string_view header = content.substr(0, close);
  std::size_t start = 0;
  while (start < header.size()) {
    const std::size_t end = std::min(header.find('\n', start), header.size());
    // Splitting at LF and trimming each piece leaves a CR LF line end no trace.
    const auto pieces = splitAtFirstColon(header.substr(start, end - start));
    start = end + 1;
    // "title:" yields one piece and leaves an earlier title in place, whereas "title: " yields
    // two, the second trimmed to nothing, and resets the name to nullopt.
    if (pieces.size() != 2) continue;
    const std::string key = unicodeLowercase(trimWhitespaceAndNewlines(pieces[0]));
    const std::string_view value = trimWhitespaceAndNewlines(pieces[1]);
    if (key == "title") {
      parsed.name = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "description") {
      // Emptiness is tested before the quotes go, so a value of two quotes gives a description
      // that is present but empty. The title above keeps its quotes.
      parsed.description = value.empty() ? std::nullopt : std::optional(stripQuotes(value));
    } else if (key == "active") {
      parsed.active = unicodeLowercase(value) == "true";
    } else if (key == "tags") {
      // Brackets and quotes have no meaning in this form.
      parsed.tags = commaSeparated(value, trimWhitespaceAndNewlines);
    }
  }
  return parsed;
}

}  // namespace

SkillFrontmatter::Parsed SkillFrontmatter::parse(std::string_view content) {
  if (content.starts_with(kYamlMarker)) return parseYAML(content);
  if (content.starts_with(kCommentOpen)) return parseCommentHeader(content);
  return withoutHeader(content);
}

}  // namespace varno
