#pragma once

#include <optional>
#include <string>
#include <string_view>

// A command, a script or a command line as a person is shown it before it runs with a secret:
// every part of it in sight, so that what they allow is all that runs. The one home for the
// approval panel, the removal of routing's confirmation and the server inspector.
namespace varno::shownCommand {

// The text as shown. Control, invisible and formatting characters are written as escapes (see
// visibleControlCharacters), and so are characters that draw as nothing or as blank room other than
// the ASCII space (the Unicode spaces, the Hangul fillers, the braille blank, the default ignorable
// characters), by their code point ("\u{3164}"); a run of more than 8 of one such character is
// written once with its count ("\u{3164} ×<count>"), a run of more than 8 spaces "␣ ×<count>", and
// the spaces that end a line as "␣" each (or as such a count), so no run of blanks is pages of
// empty box or pushes the rest of a line out of sight. With `keepLineFeeds` (a script's lines) each
// line stays a line, and the line feeds around lines that hold only blanks are written as one line
// "⏎ ×<line feeds>", so a command after a tall gap is never below the fold; without it (one command
// line) a line feed is "\n".
std::string text(std::string_view command, bool keepLineFeeds = true);

// What a shell makes of a command before it runs it.
struct Shape {
  // The lines from the first to the last that holds more than blanks.
  int lines = 0;
  // A command separator, a pipe, backgrounding, a subshell, a command or process substitution,
  // or a compound command's reserved word, outside quotes: more than the first word's program
  // runs.
  bool chained = false;

  bool isScript() const { return lines > 1 || chained; }
};
Shape shapeOf(std::string_view command);

// "a shell script of <N> lines" for a script that spans lines, "a one-line shell script" for a
// chain on one line; nullopt for one simple command, which its first word's program runs.
std::optional<std::string> scriptName(std::string_view command);

}  // namespace varno::shownCommand
