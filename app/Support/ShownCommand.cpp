#include "Support/ShownCommand.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "QuorlMCPStore/Text/ShellWords.hpp"

namespace varno::shownCommand {
namespace {

constexpr std::string_view kLineFeedMark = "\u23CE \u00D7";  // "⏎ ×"
constexpr std::string_view kBlank = "\u2423";                // "␣"
// Indentation and alignment stay as written up to this many spaces.
constexpr std::size_t kLongestPlainRun = 8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), isBlank); }

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string countedBlanks(std::size_t count) {
  return std::string(kBlank) + " \u00D7" + std::to_string(count);
}

// Characters that draw as nothing or as blank room, beyond the ASCII space: the Unicode spaces
// (no-break, en to hair, ideographic…), what renderers skip (the default ignorable characters:
// the Hangul fillers, joiners, variation selectors, tags) and the braille blank, which fonts draw
// empty. A run of them would be pages of empty box, and a lone one a space that is no space to
// the shell.
bool drawsAsNothing(UChar32 c) {
  if (c < 0x80) return false;
  return c == 0x2800 || u_isUWhiteSpace(c) || u_charType(c) == U_SPACE_SEPARATOR ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// "\u{3164}": the character's code point, which a reader can look up.
std::string codePointEscape(UChar32 c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "\\u{%04x}", static_cast<unsigned>(c));
  return digits;
}

// One line: escapes for what cannot be seen (control, invisible and formatting characters and
// bytes that are not UTF-8 as visibleControlCharacters writes them, characters that draw as nothing
// by their code point), long runs of one such character, long runs of spaces and the spaces that
// end it written out. One pass, nothing kept per character: a command may be megabytes long.
std::string shownLine(std::string_view line) {
  std::string escaped;
  escaped.reserve(line.size());
  // The run of one escaped character being counted.
  std::string_view runBytes;
  std::string runShown;
  std::size_t run = 0;
  const auto endRun = [&] {
    if (run > kLongestPlainRun) {
      escaped += runShown + " \u00D7" + std::to_string(run);
    } else {
      for (std::size_t each = 0; each < run; ++each) escaped += runShown;
    }
    run = 0;
  };
  const auto length = static_cast<int32_t>(line.size());
  for (int32_t index = 0; index < length;) {
    const int32_t start = index;
    UChar32 c = 0;
    U8_NEXT(line.data(), index, length, c);
    const std::string_view bytes =
        line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
    std::string shown;
    if (c < 0x20 || c >= 0x7F) {
      shown = visibleControlCharacters(bytes);
      if (shown == bytes) shown = c >= 0 && drawsAsNothing(c) ? codePointEscape(c) : std::string();
    }
    if (shown.empty()) {
      endRun();
      escaped += bytes;
      continue;
    }
    if (run > 0 && bytes == runBytes) {
      ++run;
      continue;
    }
    endRun();
    runBytes = bytes;
    runShown = std::move(shown);
    run = 1;
  }
  endRun();
  std::string shown;
  shown.reserve(escaped.size());
  for (std::size_t index = 0; index < escaped.size();) {
    if (escaped[index] != ' ') {
      shown += escaped[index++];
      continue;
    }
    const std::size_t end = std::min(escaped.find_first_not_of(' ', index), escaped.size());
    const std::size_t spaces = end - index;
    if (spaces > kLongestPlainRun) {
      shown += countedBlanks(spaces);
    } else if (end == escaped.size()) {
      for (std::size_t blank = 0; blank < spaces; ++blank) shown += kBlank;
    } else {
      shown.append(spaces, ' ');
    }
    index = end;
  }
  return shown;
}

std::string lineFeeds(std::size_t count) {
  return std::string(kLineFeedMark) + std::to_string(count);
}

// The words that open a compound command, which runs the commands inside it.
bool opensCompoundCommand(std::string_view word) {
  static constexpr std::array<std::string_view, 11> words{"if",       "for",    "while",  "until",
                                                          "case",     "select", "repeat", "foreach",
                                                          "function", "coproc", "{"};
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The first word that is not a variable assignment ("NAME=value").
std::string_view commandWord(std::string_view command) {
  for (;;) {
    const std::size_t start = command.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return {};
    command.remove_prefix(start);
    const std::size_t end = std::min(command.find_first_of(" \t\n"), command.size());
    const std::string_view word = command.substr(0, end);
    const std::size_t equals = word.find('=');
    const bool assignment =
        equals != std::string_view::npos && equals > 0 && word.find_first_of("\"'\\$`") > equals;
    if (!assignment) return word;
    command.remove_prefix(end);
  }
}

// Whether anything outside quotes makes the shell run more than one command. What can only make
// it look like more (a ";" in a comment) counts too: a false alarm names a script, a miss would
// name one program for several.
bool isChained(std::string_view command) {
  enum class Quote { none, single, dollarSingle, doubleQuote };
  Quote quote = Quote::none;
  // The character before was an unquoted "<" or ">": a "&" after it duplicates a descriptor.
  bool afterRedirect = false;
  for (std::size_t index = 0; index < command.size(); ++index) {
    const char c = command[index];
    const char next = index + 1 < command.size() ? command[index + 1] : '\0';
    switch (quote) {
      case Quote::single:
        if (c == '\'') quote = Quote::none;
        continue;
      case Quote::dollarSingle:
        if (c == '\\') {
          ++index;
        } else if (c == '\'') {
          quote = Quote::none;
        }
        continue;
      case Quote::doubleQuote:
        if (c == '\\') {
          ++index;
        } else if (c == '"') {
          quote = Quote::none;
        } else if (c == '`' || (c == '$' && next == '(')) {
          return true;
        }
        continue;
      case Quote::none:
        break;
    }
    const bool redirect = c == '<' || c == '>';
    switch (c) {
      case '\\':
        ++index;
        break;
      case '\'':
        quote = Quote::single;
        break;
      case '"':
        quote = Quote::doubleQuote;
        break;
      case '$':
        if (next == '\'') {
          quote = Quote::dollarSingle;
          ++index;
        } else if (next == '(') {
          return true;
        }
        break;
      case ';':
      case '|':
      case '(':
      case ')':
      case '`':
        return true;
      case '&':
        // "2>&1", "<&3", "&>file" and "&>>file" redirect; any other "&" backgrounds or chains.
        if (!afterRedirect && next != '>') return true;
        break;
      default:
        break;
    }
    afterRedirect = redirect;
  }
  return opensCompoundCommand(commandWord(command));
}

}  // namespace

std::string text(std::string_view command, bool keepLineFeeds) {
  if (!keepLineFeeds) return shownLine(command);
  const std::vector<std::string_view> lines = linesOf(command);
  std::string shown;
  shown.reserve(command.size());
  // The index of the last line shown that holds more than blanks.
  std::optional<std::size_t> previous;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (isBlankLine(lines[index])) continue;
    const std::size_t feeds = previous ? index - *previous : index;
    if (!previous) {
      if (feeds > 0) shown += lineFeeds(feeds) + "\n";
    } else if (feeds == 1) {
      shown += "\n";
    } else {
      shown += "\n" + lineFeeds(feeds) + "\n";
    }
    shown += shownLine(lines[index]);
    previous = index;
  }
  const std::size_t last = lines.size() - 1;
  if (previous) {
    if (last > *previous) shown += "\n" + lineFeeds(last - *previous);
  } else if (last > 0) {
    shown = lineFeeds(last);
  } else {
    shown = shownLine(lines.front());
  }
  return shown;
}

Shape shapeOf(std::string_view command) {
  Shape shape;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  const std::vector<std::string_view> lines = linesOf(command);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (isBlankLine(lines[index])) continue;
    if (!first) first = index;
    last = index;
  }
  shape.lines = first ? static_cast<int>(last - *first + 1) : 0;
  shape.chained = isChained(command);
  return shape;
}

std::optional<std::string> scriptName(std::string_view command) {
  const Shape shape = shapeOf(command);
  if (!shape.isScript()) return std::nullopt;
  if (shape.lines <= 1) return "a one-line shell script";
  return "a shell script of " + std::to_string(shape.lines) + " lines";
}

}  // namespace varno::shownCommand
