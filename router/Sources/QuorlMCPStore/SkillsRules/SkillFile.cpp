/*
 * Reads skill files into Skill values, writes them, and edits the active flag in place. Reading
 * goes from parseSkill through parseSkillMetadata, which picks the header form and passes its
 * lines to parseYAMLishLines; parseSkill then fills in defaults. withActiveValue does not rebuild
 * the file from parsed values: it finds byte offsets with headerLines and lastValueLine and
 * changes only that spot. lastValueLine repeats the line rules of parseYAMLishLines, so a change
 * to one must be made in the other, or the edit would hit a line the reader ignores.
 */
#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"

#include <algorithm>
#include <optional>

#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::skillfile {
namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kFrontMatterDelimiter = "---";

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::size_t leadingIndent(std::string_view line) {
  std::size_t count = 0;
  while (count < line.size() && isBlankOrTab(line[count])) ++count;
  return count;
}

// The opening mark must be the very first bytes, so a comment further down the body is not taken
// for a header. The closing mark may be anywhere after that.
bool hasCommentHeader(std::string_view text) {
  return text.starts_with(kCommentOpen) && text.find(kCommentClose) != std::string_view::npos;
}

// The front-matter form; nullopt when the text lacks a second delimiter line, in which case the
// text has no header at all.
std::optional<Metadata> parseFrontMatter(std::string_view content) {
  int delimiters = 0;
  bool inHeader = false;
  std::vector<std::string_view> headerLines;
  std::vector<std::string_view> bodyLines;
  for (const std::string_view line : splitLines(content)) {
    if (trimSpacesAndTabs(line) == kFrontMatterDelimiter) {
      // Every delimiter line is dropped, including later ones inside the body.
      ++delimiters;
      if (delimiters == 1) inHeader = true;
      if (delimiters == 2) inHeader = false;
      continue;
    }
    if (inHeader) {
      headerLines.push_back(line);
    } else if (delimiters >= 2) {
      bodyLines.push_back(line);
    }
  }
  // With a single delimiter the lines gathered so far may be ordinary text, so they are given up
  // and the caller treats the whole content as body.
  if (delimiters < 2) return std::nullopt;
  return Metadata{parseYAMLishLines(headerLines),
                  std::string(trimWhitespaceAndNewlines(joinText(bodyLines, "\n")))};
}

// One line of a header as it lies in the file: where it starts and its text without the line
// feed (a carriage return before it stays part of the text).
struct HeaderLine {
  std::size_t start = 0;
  std::string_view text;
};

// Offsets count from the start of `content`, so a caller passing a prefix of the file can use them
// on the file itself. "a\nb" gives {0, "a"} and {2, "b"}; text ending in a line feed also gives a
// last, empty line.
std::vector<HeaderLine> headerLines(std::string_view content) {
  std::vector<HeaderLine> lines;
  std::size_t start = 0;
  while (start <= content.size()) {
    const std::size_t end = content.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? content.size() : end;
    lines.push_back(HeaderLine{start, content.substr(start, stop - start)});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string_view trimSpacesTabsAndReturn(std::string_view text) {
  while (!text.empty() && (isBlankOrTab(text.front()) || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (isBlankOrTab(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The line among [first, last) that gives `key` its value as parseYAMLishLines reads it (the
// last one; lines inside a block value are skipped), or nullopt.
std::optional<std::size_t> lastValueLine(const std::vector<HeaderLine>& lines, std::size_t first,
                                         std::size_t last, std::string_view key) {
  // The search runs to the end instead of stopping at the first match, because parseYAMLishLines
  // lets a later key replace an earlier one.
  std::optional<std::size_t> found;
  std::optional<std::size_t> blockIndent;
  for (std::size_t i = first; i < last; ++i) {
    const std::string_view line = lines[i].text;
    const std::string_view trimmed = trimSpacesTabsAndReturn(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const std::size_t indent = leadingIndent(line);
    // Deeper lines belong to the block value above, so an "active: x" inside a description block
    // is not mistaken for the key. The first line at or left of the key's indent ends the block
    // and is examined itself.
    if (blockIndent && indent > *blockIndent) continue;
    blockIndent.reset();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = trimWhitespaceAndNewlines(line.substr(colon + 1));
    if (unicodeLowercase(trimWhitespaceAndNewlines(line.substr(0, colon))) == key) found = i;
    if (value.starts_with('>') || value.starts_with('|')) blockIndent = indent;
  }
  return found;
}

}  // namespace

Metadata parseSkillMetadata(std::string_view content) {
  if (content.starts_with(kFrontMatterDelimiter)) {
    // An unclosed front-matter block falls through to the last return: the whole content becomes
    // the body, with no keys.
    if (auto metadata = parseFrontMatter(content)) return std::move(*metadata);
  } else if (hasCommentHeader(content)) {
    const std::size_t close = content.find(kCommentClose);
    // The header text still includes the opening mark. Alone on its line it has no colon, so
    // parseYAMLishLines skips it.
    const std::string_view header = content.substr(0, close);
    const std::string_view body = content.substr(close + kCommentClose.size());
    return Metadata{parseYAMLishLines(splitLines(header)),
                    std::string(trimWhitespaceAndNewlines(body))};
  }
  return Metadata{{}, std::string(trimWhitespaceAndNewlines(content))};
}

std::map<std::string, std::string> parseYAMLishLines(const std::vector<std::string_view>& lines) {
  struct PendingBlock {
    std::string key;
    char mode = '|';
    std::size_t indent = 0;
    std::vector<std::string_view> lines;
  };
  std::map<std::string, std::string> values;
  // A plain value and a flag rather than an optional: GCC 12 misreads the optional's vector as
  // uninitialised once the function is inlined into a larger unit.
  PendingBlock block;
  bool inBlock = false;
  // Stores the open block under its key and empties its lines, so that the next block starts
  // fresh.
  const auto finishBlock = [&] {
    values[block.key] = processBlock(block.lines, block.mode);
    block.lines.clear();
    inBlock = false;
  };

  for (const std::string_view line : lines) {
    const std::string_view trimmed = trimSpacesAndTabs(line);
    // This test comes before the block test, so blank lines and lines starting with "#" neither
    // end a block nor become part of it.
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const std::size_t indent = leadingIndent(line);
    if (inBlock) {
      if (indent > block.indent) {
        block.lines.push_back(line);
        continue;
      }
      // The line that ends a block is not consumed: it goes on to be read as a key line of its
      // own.
      finishBlock();
    }
    // Only the first colon separates, so "time: 10:30" gives the key "time" and the value "10:30".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = unicodeLowercase(trimWhitespaceAndNewlines(line.substr(0, colon)));
    const std::string_view value = trimWhitespaceAndNewlines(line.substr(colon + 1));
    // Only the first character selects the mode and the rest of this line is dropped, so ">-"
    // reads like ">".
    if (value.starts_with('>') || value.starts_with('|')) {
      block.key = std::move(key);
      block.mode = value.front();
      block.indent = indent;
      inBlock = true;
    } else {
      values[std::move(key)] = stripQuotes(value);
    }
  }
  // A block that runs to the last line has no following line to close it.
  if (inBlock) finishBlock();
  return values;
}

std::string processBlock(const std::vector<std::string_view>& lines, char mode) {
  if (lines.empty()) return {};
  const auto isBlank = [](std::string_view line) { return trimSpacesAndTabs(line).empty(); };
  // The smallest indent among non-blank lines is removed from all of them, which keeps relative
  // indentation: "  a" and "    b" become "a" and "  b", or "a b" when folded. If every line is
  // blank, the minimum stays npos but is never used, since blank lines become empty views.
  std::size_t minimum = std::string_view::npos;
  for (const std::string_view line : lines) {
    if (!isBlank(line)) minimum = std::min(minimum, leadingIndent(line));
  }
  std::vector<std::string_view> dedented;
  dedented.reserve(lines.size());
  for (const std::string_view line : lines) {
    dedented.push_back(isBlank(line) ? std::string_view() : line.substr(minimum));
  }

  if (mode != '>') return std::string(trimWhitespaceAndNewlines(joinText(dedented, "\n")));

  std::string result;
  // Folding joins neighbouring lines with a space and separates paragraphs with one empty line,
  // however many blank lines stood between them. The separator left after a final paragraph goes
  // in the closing trim.
  std::vector<std::string_view> paragraph;
  for (const std::string_view line : dedented) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(line);
    if (trimmed.empty()) {
      if (!paragraph.empty()) {
        result += joinText(paragraph, " ");
        result += "\n\n";
        paragraph.clear();
      }
      continue;
    }
    paragraph.push_back(trimmed);
  }
  result += joinText(paragraph, " ");
  return std::string(trimWhitespaceAndNewlines(result));
}

std::string stripQuotes(std::string_view value) {
  const std::string_view t = trimWhitespaceAndNewlines(value);
  // The size test keeps a lone quotation mark from counting as both ends of a pair.
  if (t.size() >= 2 && t.front() == t.back() && (t.front() == '"' || t.front() == '\'')) {
    return std::string(t.substr(1, t.size() - 2));
  }
  return std::string(t);
}

std::vector<std::string> parseTags(std::string_view value) {
  std::string_view t = trimWhitespaceAndNewlines(value);
  if (t.starts_with('[') && t.ends_with(']')) t = t.substr(1, t.size() - 2);
  std::vector<std::string> tags;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = t.find(',', start);
    // Without another comma the count is still at least the remaining length, and substr stops at
    // the end. After a trailing comma `start` equals the size, which gives an empty item rather
    // than an error.
    std::string tag = stripQuotes(t.substr(start, comma - start));
    if (!tag.empty()) tags.push_back(std::move(tag));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

std::string skillSlug(std::string_view title) {
  std::string slug;
  // "My Skill: 2" becomes "my-skill-2". Blanks are replaced one for one, so two in a row give two
  // hyphens.
  for (const char c : unicodeLowercase(title)) {
    if (c == ' ') {
      slug += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      slug += c;
    }
  }
  return slug;
}

std::string skillFileText(std::string_view title, bool active, const std::vector<std::string>& tags,
                          std::string_view body, const std::optional<std::string>& description) {
  if (hasCommentHeader(body)) {
    // Only a body that loses a header is trimmed; any other body is written exactly as given.
    body = trimWhitespaceAndNewlines(body.substr(body.find(kCommentClose) + kCommentClose.size()));
  }
  std::string text = "<!--\ntitle: ";
  text += title;
  if (description) {
    text += "\ndescription: ";
    text += *description;
  }
  text += "\nactive: ";
  text += active ? "true" : "false";
  text += "\ntags: ";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ',';
    text += tags[i];
  }
  text += "\n-->\n\n";
  text += body;
  return text;
}

std::string withActiveValue(std::string_view content, bool active) {
  const std::string_view value = active ? "true" : "false";
  std::vector<HeaderLine> lines = headerLines(content);
  bool hasHeader = false;
  std::size_t headerEnd = 0;  // where a missing `active` line goes
  std::size_t first = 0;      // the header's lines: [first, last)
  std::size_t last = 0;
  if (content.starts_with(kFrontMatterDelimiter)) {
    // The parser's header: the lines between the first two "---" lines.
    std::vector<std::size_t> delimiters;
    for (std::size_t i = 0; i < lines.size() && delimiters.size() < 2; ++i) {
      // The carriage return is trimmed too, so "---" lines are recognised in CRLF files.
      if (trimSpacesTabsAndReturn(lines[i].text) == kFrontMatterDelimiter) delimiters.push_back(i);
    }
    if (delimiters.size() == 2) {
      first = delimiters[0] + 1;
      last = delimiters[1];
      // A missing line is to be inserted at the start of the closing delimiter's line, just after
      // the last header line.
      headerEnd = lines[last].start;
      hasHeader = true;
    }
  } else if (hasCommentHeader(content)) {
    headerEnd = content.find(kCommentClose);
    lines = headerLines(content.substr(0, headerEnd));
    first = 0;
    last = lines.size();
    hasHeader = true;
  }
  if (!hasHeader) {
    std::string text = "<!--\nactive: ";
    text += value;
    text += "\n-->\n\n";
    text += content;
    return text;
  }

  std::string text(content);
  if (const std::optional<std::size_t> line = lastValueLine(lines, first, last, "active")) {
    // The value runs from after the colon to the line's last character that is not blank.
    const HeaderLine& found = lines[*line];
    const std::size_t colon = found.start + found.text.find(':');
    std::size_t end = found.start + found.text.size();
    // Trailing blanks and a carriage return stay outside the replaced range, so "active:
    // false\r\n" becomes "active: true\r\n". The lower bound stops at the colon when the value is
    // empty.
    while (end > colon + 1 && std::string_view(" \t\r").find(text[end - 1]) != std::string::npos) {
      --end;
    }
    text.replace(colon + 1, end - colon - 1, " " + std::string(value));
    return text;
  }
  // The new line ends as the header's lines do, so a file written with CRLF keeps them.
  const std::string_view lineEnd =
      content.substr(0, headerEnd).ends_with("\r\n") ? std::string_view("\r\n") : "\n";
  // When the closing mark shares a line with other header text, a line end goes first so that the
  // new key gets its own line: "<!-- x -->" becomes "<!-- x ", "active: true" and "-->" on three
  // lines.
  std::string inserted =
      headerEnd > 0 && content[headerEnd - 1] == '\n' ? "" : std::string(lineEnd);
  inserted += "active: ";
  inserted += value;
  inserted += lineEnd;
  text.insert(headerEnd, inserted);
  return text;
}

Skill parseSkill(std::string_view content, std::string_view fileBaseName) {
  Metadata metadata = parseSkillMetadata(content);
  // The returned pointer refers into the metadata map, which must stay unchanged while it is in
  // use.
  const auto value = [&](const char* key) -> const std::string* {
    const auto found = metadata.metadata.find(key);
    return found == metadata.metadata.end() ? nullptr : &found->second;
  };

  Skill skill;
  // A title that is present but empty is kept as it is; only a missing key leads to the next
  // choice. An empty description, in contrast, counts as missing.
  if (const auto* title = value("title")) {
    skill.title = *title;
  } else if (const auto* name = value("name")) {
    skill.title = *name;
  } else {
    skill.title = std::string(fileBaseName);
  }
  // Any value other than "true", in whatever case, turns the skill off, while a missing key leaves
  // the default of true.
  if (const auto* active = value("active")) skill.active = unicodeLowercase(*active) == "true";
  if (const auto* tags = value("tags")) skill.tags = parseTags(*tags);

  const auto* description = value("description");
  if (description && !description->empty()) {
    skill.description = *description;
  } else {
    skill.description = std::string(kDefaultSkillDescription);
    for (const std::string_view line : splitLines(metadata.body)) {
      const std::string_view trimmed = trimWhitespaceAndNewlines(line);
      if (!trimmed.empty() && !trimmed.starts_with('#')) {
        skill.description = std::string(trimmed);
        break;
      }
    }
  }
  skill.slug = std::string(fileBaseName);
  // The body is moved out last, because the description search above still reads it.
  skill.body = std::move(metadata.body);
  return skill;
}

}  // namespace varno::skillfile
