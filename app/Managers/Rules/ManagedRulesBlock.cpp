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

std::string expectedContent(std::string_view body) {
  std::string content(kGeneratedNote);
  content += "\n\n";
  content += body;
  return std::string(trimWhitespaceAndNewlines(content));
}

Parsed parse(std::string_view text) {
  const auto begins = occurrences(text, {kBeginMarker, kOlderBeginMarker});
  const auto ends = occurrences(text, {kEndMarker, kOlderEndMarker});
  for (const auto& end : ends) {
    const Marker* begin = nullptr;
    for (const auto& candidate : begins) {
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
    return Parsed{std::string(trimWhitespaceAndNewlines(preserved)),
                  std::string(trimWhitespaceAndNewlines(
                      text.substr(begin->end, end.start - begin->end)))};
  }
  return Parsed{std::string(text), std::nullopt};
}

std::string displayName(std::string_view filename) {
  std::string_view name = filename;
  if (name.starts_with('.')) name.remove_prefix(1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name.empty() ? filename : name);
}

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
