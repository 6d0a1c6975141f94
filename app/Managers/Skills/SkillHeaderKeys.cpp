/*
 * Picks the user's own entries out of a skill's header and puts them into a header made anew.
 * userEntries cuts the header into lines and groups them under the keys that start them;
 * withEntries inserts such groups before the closing line. For a header in comment form,
 * forCommentHeader first drops the groups that form can't carry. The functions keep no state.
 */
#include "Managers/Skills/SkillHeaderKeys.hpp"

#include <algorithm>
#include <array>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::skillHeaderKeys {
namespace {

// Spelled in lower case, as keyOf lower-cases what is compared with them.
constexpr std::array<std::string_view, 6> kVarnosKeys = {
    "name", "title", "description", "active", "tags", "x-varno-managed"};

// Views into `text`, without line ends ("\n" or "\r\n"). There is at least one line, even for
// empty text, and a final break gives an empty last line: "a\n" is "a" and "".
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// The header's lines between its opening and closing lines; none without a header.
std::vector<std::string_view> headerLines(std::string_view markdown) {
  const auto lines = linesOf(markdown);
  if (lines.empty()) return {};
  if (lines.front() == "---") {
    // An opening line with no closing one is no header, so the body is not searched for keys.
    const auto close = std::find(lines.begin() + 1, lines.end(), std::string_view("---"));
    if (close == lines.end()) return {};
    return {lines.begin() + 1, close};
  }
  if (markdown.starts_with("<!--")) {
    const std::size_t close = markdown.find("-->");
    if (close == std::string_view::npos) return {};
    auto inside = linesOf(markdown.substr(4, close - 4));
    // The rest of the line that opens the comment comes first here; when blank it is no header
    // line.
    if (!inside.empty() && trimSpacesAndTabs(inside.front()).empty()) inside.erase(inside.begin());
    return inside;
  }
  return {};
}

// The key a line starts, lower-cased; "" for a line that continues a value (indented, a list
// item, blank) or is a comment.
std::string keyOf(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '-' ||
      line.front() == '#') {
    return {};
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  // "Allowed-Tools : Read" gives "allowed-tools".
  return unicodeLowercase(trimSpacesAndTabs(line.substr(0, colon)));
}

bool isVarnos(const std::string& key) {
  return std::find(kVarnosKeys.begin(), kVarnosKeys.end(), key) != kVarnosKeys.end();
}

}  // namespace

// A key line decides who owns the lines after it, up to the next key. From "name: a",
// "allowed-tools:", "  - Read", "tags: b" comes one entry, "allowed-tools:\n  - Read"; lines that
// continue one of Varno's values are dropped with it.
std::vector<std::string> userEntries(std::string_view markdown) {
  std::vector<std::string> entries;
  bool inUserEntry = false;
  for (const std::string_view line : headerLines(markdown)) {
    const std::string key = keyOf(line);
    if (!key.empty()) {
      inUserEntry = !isVarnos(key);
      if (inUserEntry) entries.emplace_back(line);
      continue;
    }
    // A comment or stray line before any key belongs to none.
    if (inUserEntry) entries.back() += "\n" + std::string(line);
  }
  // Blank lines that ended an entry are the header's spacing, not its value.
  for (auto& entry : entries) {
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == ' ' || entry.back() == '\t'))
      entry.pop_back();
  }
  return entries;
}

std::vector<std::string> forCommentHeader(const std::vector<std::string>& entries) {
  std::vector<std::string> fitting;
  for (const auto& entry : entries) {
    if (entry.find("-->") != std::string::npos) continue;
    const auto lines = linesOf(entry);
    // Continued lines are trimmed before the test, so an indented "  name: x" counts as the key
    // "name" here, though userEntries takes it as part of a value. The first line is the entry's
    // own key and is skipped.
    const bool readsAsVarnos = std::any_of(lines.begin() + 1, lines.end(), [](auto line) {
      return isVarnos(keyOf(trimSpacesAndTabs(line)));
    });
    if (!readsAsVarnos) fitting.push_back(entry);
  }
  return fitting;
}

std::string withEntries(std::string text, const std::vector<std::string>& entries) {
  if (entries.empty()) return text;
  std::size_t close = std::string::npos;
  if (text.starts_with("<!--")) {
    const std::size_t end = text.find("-->");
    // The "-->" must start its line, or the entries would land in the middle of one.
    if (end != std::string::npos && end > 0 && text[end - 1] == '\n') close = end;
  } else if (text.starts_with("---\n")) {
    // The search starts at the break of the opening line, so an empty header "---\n---\n" is found
    // too: the match is at 3 and the entries go in at 4.
    const std::size_t end = text.find("\n---\n", 3);
    if (end != std::string::npos) close = end + 1;
  }
  if (close == std::string::npos) return text;
  std::string inserted;
  for (const auto& entry : entries) inserted += entry + "\n";
  text.insert(close, inserted);
  return text;
}

}  // namespace varno::skillHeaderKeys
