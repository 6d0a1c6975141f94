/*
 * Rewrites a skill file's text in memory, replacing its body and, if asked, its description. The
 * text is first split into header and rest as views, then the header is rebuilt line by line in
 * its own form, and last the pieces are joined again around the new body. The views point into the
 * caller's text, so it must stay alive until the result is built. A header that cannot take the
 * description ends the whole edit with nullopt.
 */
#include "Managers/Skills/SkillTextEdit.hpp"

#include <algorithm>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "QuorlMCPStore/Text/TextJoin.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::SkillTextEdit {
namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kYamlMarker = "---";

enum class Form { none, comment, yaml };

// header and rest are views that together cover the whole text; without a header, rest is all of
// it.
struct Parts {
  Form form = Form::none;
  std::string_view header;
  std::string_view rest;
};

// Where the header ends, by the same rules the readers use (a comment header up to the first
// "-->", YAML front matter up to the first later line that is "---").
Parts split(std::string_view text) {
  // An opening "<!--" that is never closed is no header, so such a text falls through and counts
  // wholly as body.
  if (text.starts_with(kCommentOpen)) {
    const auto close = text.find(kCommentClose);
    if (close != std::string_view::npos) {
      const auto end = close + kCommentClose.size();
      return {Form::comment, text.substr(0, end), text.substr(end)};
    }
  }
  if (text.starts_with(kYamlMarker)) {
    const auto lines = splitLines(text);
    if (lines.size() >= 2) {
      const auto close = std::find(lines.begin() + 1, lines.end(), kYamlMarker);
      if (close != lines.end()) {
        // The line is a view into text, so its address gives the offset. In "---\ntitle:
        // A\n---\nBody" the closing line starts at 13, end is 16 and rest is "\nBody".
        const auto end = static_cast<std::size_t>(close->data() - text.data()) + close->size();
        return {Form::yaml, text.substr(0, end), text.substr(end)};
      }
    }
  }
  return {Form::none, {}, text};
}

// The lower-cased key of a "key: value" line, "" for any other line.
std::string keyOf(std::string_view line) {
  // Trimming and lower-casing make "Description : x" match as "description".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return unicodeLowercase(trimWhitespaceAndNewlines(line.substr(0, colon)));
}

// In YAML an indented line belongs to the entry above it, so it is neither a key of its own nor
// the end of a value.
bool isIndented(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Replaces the description line if there is one, else adds it below the title, else below the
// opening line.
std::optional<std::string> commentHeaderWith(std::string_view header,
                                             const std::string& description) {
  const std::string line = AgentSkillManager::descriptionLine(description);
  if (line.empty()) return std::nullopt;
  const std::string newLine = line.substr(1);  // without its leading line feed
  const std::string_view inner = header.substr(
      kCommentOpen.size(), header.size() - kCommentOpen.size() - kCommentClose.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at line feeds only, so a carriage return stays at the end of its line, and there is
  // always at least one line, even for an empty inner part.
  while (true) {
    const auto end = inner.find('\n', start);
    lines.emplace_back(inner.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto described = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
    return keyOf(text) == "description";
  });
  if (described != lines.end()) {
    // The old line's carriage return would go with it, so it is put back on the new one.
    const bool crlf = described->ends_with('\r');
    *described = newLine + (crlf ? "\r" : "");
  } else {
    const auto titled = std::find_if(
        lines.begin(), lines.end(), [](const std::string& text) { return keyOf(text) == "title"; });
    // With the bare header "<!--\n-->" the lines are two empty ones; the description goes between
    // them and the result is "<!--", the description and "-->" on three lines.
    const auto at = titled != lines.end() ? titled + 1 : lines.begin() + 1;
    lines.insert(at, newLine);
    // The closing "-->" stays on a line of its own.
    if (!trimWhitespaceAndNewlines(lines.back()).empty()) lines.emplace_back();
  }
  return std::string(kCommentOpen) + joinText(lines, "\n") + std::string(kCommentClose);
}

std::optional<std::string> yamlHeaderWith(std::string_view header, const std::string& description) {
  const std::vector<std::string_view> lines = splitLines(header);
  // The lines are joined with a single kind of break, CRLF as soon as the header holds one.
  const std::string breakText = header.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string newLine = "description: " + yamlDescription(description);
  std::vector<std::string> out(lines.begin(), lines.end());
  // The first line is the opening "---", the last the closing one.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    // An indented "description:" belongs to another key, such as one nested under "metadata:", and
    // must not be replaced.
    if (isIndented(out[i]) || keyOf(out[i]) != "description") continue;
    const auto value = trimSpacesAndTabs(std::string_view(out[i]).substr(out[i].find(':') + 1));
    // A block scalar or a value continued on the next lines is more than one line to replace.
    if (value.starts_with('>') || value.starts_with('|') || isIndented(out[i + 1])) {
      return std::nullopt;
    }
    out[i] = newLine;
    return joinText(out, breakText);
  }
  // No description yet: it goes just before the closing "---", as the last entry.
  out.insert(out.end() - 1, newLine);
  return joinText(out, breakText);
}

}  // namespace

std::string yamlDescription(std::string_view description) {
  std::string value(description);
  // Done before the trim, which takes only spaces and tabs: "a\nb\n" becomes "a b " and then "a
  // b".
  std::replace(value.begin(), value.end(), '\n', ' ');
  value = std::string(trimSpacesAndTabs(value));
  // "a:b" stays plain because no space follows the colon, while Use: "x" becomes "Use: \"x\"".
  const bool quote = value.find(": ") != std::string::npos || value.starts_with('#') ||
                     value.starts_with('"') || value.starts_with('\'') || value.starts_with("- ");
  if (!quote) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<std::string> withBody(std::string_view text, std::string_view body,
                                    const std::optional<std::string>& description) {
  const Parts parts = split(text);
  std::string header(parts.header);
  if (description) {
    std::optional<std::string> changed;
    switch (parts.form) {
      case Form::comment:
        changed = commentHeaderWith(parts.header, *description);
        break;
      case Form::yaml:
        changed = yamlHeaderWith(parts.header, *description);
        break;
      case Form::none:
        // The smallest comment header stands in for the absent one, so the same code fills it.
        changed = commentHeaderWith("<!--\n-->", *description);
        break;
    }
    if (!changed) return std::nullopt;
    header = std::move(*changed);
  }
  const std::string_view trimmed = trimWhitespaceAndNewlines(parts.rest);
  std::string_view lead = parts.rest;
  std::string_view trail;
  if (!trimmed.empty()) {
    // trimmed is a view into rest, so the distance between them is the leading white space. For
    // "\n\nOld\n" lead is "\n\n" and trail is "\n". A rest of white space alone is all lead, and
    // the new body follows it.
    lead = parts.rest.substr(0, static_cast<std::size_t>(trimmed.data() - parts.rest.data()));
    trail = parts.rest.substr(lead.size() + trimmed.size());
  }
  std::string result = header;
  // Without this a new header would run into a body that began at the first character.
  if (!header.empty() && lead.empty()) result += '\n';
  result += lead;
  result += body;
  result += trail;
  return result;
}

}  // namespace varno::SkillTextEdit
