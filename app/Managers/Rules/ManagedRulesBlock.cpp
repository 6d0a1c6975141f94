/*
 * Builds, finds, replaces and removes the marked block inside a rules text, working on strings
 * alone and touching no file. parse does the searching and returns byte offsets into the text it
 * was given; withBlock and withoutBlock cut the original text at those offsets, so what they keep
 * around the block is not trimmed or rebuilt. The trimmed pieces that parse also returns serve for
 * comparing and importing, not for writing the file back.
 */
#include "Managers/Rules/ManagedRulesBlock.hpp"

#include <array>
#include <vector>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::managedRulesBlock {
namespace {

struct Marker {
  std::size_t start = 0;
  std::size_t end = 0;  // just past the marker
};

// Every occurrence of either text, in order of position.
std::vector<Marker> occurrences(std::string_view text, std::array<std::string_view, 2> markers) {
  std::vector<Marker> found;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const auto marker : markers) {
      // Near the end of the text compare sees fewer characters than the marker has, which simply
      // counts as unequal.
      if (text.compare(at, marker.size(), marker) == 0) {
        found.push_back({at, at + marker.size()});
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::string managedBlock(std::string_view body) {
  std::string block(kBeginMarker);
  block += '\n';
  block += kGeneratedNote;
  block += "\n\n";
  block += body;
  block += '\n';
  block += kEndMarker;
  return block;
}

// Matches the body that parse returns for a freshly written block, which has the generated note in
// it and is trimmed at both ends. A change to the layout in managedBlock must be made here too, or
// current blocks would look stale.
std::string expectedContent(std::string_view body) {
  std::string content(kGeneratedNote);
  content += "\n\n";
  content += body;
  return std::string(trimWhitespaceAndNewlines(content));
}

Parsed parse(std::string_view text) {
  const auto begins = occurrences(text, {kBeginMarker, kOlderBeginMarker});
  const auto ends = occurrences(text, {kEndMarker, kOlderEndMarker});
  // The block runs from the nearest begin marker to the first end marker that has one before it.
  // For begin A, begin B, end, the block starts at B and A stays in the user's text; an end marker
  // with no begin before it is passed over. Current and older markers may be paired with each
  // other.
  for (const auto& end : ends) {
    const Marker* begin = nullptr;
    for (const auto& candidate : begins) {
      // The begin markers are in order of position, so the first one reaching past the end marker
      // finishes the search.
      if (candidate.end > end.start) break;
      begin = &candidate;
    }
    if (!begin) continue;
    const auto before = trimWhitespaceAndNewlines(text.substr(0, begin->start));
    const auto after = trimWhitespaceAndNewlines(text.substr(end.end));
    std::string preserved(before);
    if (!after.empty()) {
      preserved += "\n\n";
      preserved += after;
    }
    return Parsed{
        std::string(trimWhitespaceAndNewlines(preserved)),
        std::string(trimWhitespaceAndNewlines(text.substr(begin->end, end.start - begin->end))),
        begin->start, end.end};
  }
  // Without a block the whole text counts as preserved, untrimmed, and both offsets keep their
  // defaults, so callers must check body before using them.
  return Parsed{std::string(text), std::nullopt};
}

// The first line decides for the whole text; a text without a line break gets "\n".
std::string_view lineEnding(std::string_view text) {
  const auto end = text.find('\n');
  return end != std::string_view::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

std::string withBlock(std::string_view text, std::string_view body) {
  const auto ending = lineEnding(text);
  std::string block;
  for (const char c : managedBlock(body)) {
    if (c == '\n' && ending != "\n") {
      // A rule's own "\r\n" is already one.
      if (block.ends_with('\r')) block.pop_back();
      block += ending;
    } else {
      block += c;
    }
  }
  const auto parsed = parse(text);
  // An existing block is replaced where it stands. Its end offset is just past the marker, so the
  // line ending behind it is kept and none is added.
  if (parsed.body) {
    return std::string(text.substr(0, parsed.blockStart)) + block +
           std::string(text.substr(parsed.blockEnd));
  }
  std::string file(text);
  // For "a" this only ends the last line, giving "a\n" and then the block; for "a\n" it leaves an
  // empty line in between. withoutBlock has to undo both cases.
  if (!file.empty()) file += ending;
  return file + block + std::string(ending);
}

std::optional<std::string> withoutBlock(std::string_view text, bool joinedLastLine) {
  const auto parsed = parse(text);
  if (!parsed.body) return std::nullopt;
  const auto ending = lineEnding(text);
  auto before = text.substr(0, parsed.blockStart);
  auto after = text.substr(parsed.blockEnd);
  // The end marker's own line ending goes with the block.
  if (after.starts_with(ending)) after.remove_prefix(ending.size());
  // So does the line ending withBlock put in front of it, whatever follows the block, unless
  // it is all that keeps the last line above from running into the first line below, or it
  // ends the user's own last line.
  if (before.ends_with(ending)) {
    const auto shorter = before.substr(0, before.size() - ending.size());
    // "a\n\n" before the block shrinks to "a\n", because the shorter text still ends its line.
    // "a\n" shrinks to "a" only when nothing follows and the caller knows that the break came with
    // the block.
    if ((after.empty() && joinedLastLine) || shorter.ends_with('\n')) before = shorter;
  }
  return std::string(before) + std::string(after);
}

std::string withLineFeeds(std::string_view text) {
  std::string result;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Only a "\r" directly before "\n" is dropped; a lone one stays.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    result += text[at];
  }
  return result;
}

std::string displayName(std::string_view filename) {
  std::string_view name = filename;
  if (name.starts_with('.')) name.remove_prefix(1);
  // Only the last extension goes: ".a.b.md" becomes "a.b". A name with nothing left, such as ".",
  // is returned as it was.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name.empty() ? filename : name);
}

// Runs of spaces, tabs and line breaks become one space, so "a\n  b" gives "a b" and a description
// cannot break out of its list line. Going byte by byte is fine for UTF-8, where these characters
// never occur inside a longer sequence.
std::string oneLine(std::string_view text) {
  std::string line;
  std::string word;
  const auto endWord = [&] {
    if (word.empty()) return;
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      endWord();
    } else {
      word += c;
    }
  }
  endWord();
  return std::string(trimWhitespaceAndNewlines(line));
}

}  // namespace varno::managedRulesBlock
