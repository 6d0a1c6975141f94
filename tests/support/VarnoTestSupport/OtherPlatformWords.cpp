/*
 * Looks for a fixed table of words in a text and returns those it contains, in the table's order
 * and spelling, each once however often it occurs. The text is lowered once for the case-blind
 * words, while a word marked exactCase is sought in the text as given. A match is a plain
 * substring search, so a word inside a longer one counts too.
 */
#include "VarnoTestSupport/OtherPlatformWords.hpp"

#include <algorithm>
#include <cctype>

namespace varno::testing {
namespace {

struct Word {
  std::string_view text;
  bool exactCase;
};

constexpr Word kWords[] = {
    {"keychain", false},
    {"`security`", false},
    {"security CLI", false},
    {"xcode", false},
    {"force-unwrap", false},
    {"optionals", false},
    {"macOS", false},
    {"iCloud", true},
    {"on this Mac", true},
    {"on your Mac", true},
    {"\u2318", false},
    {"Finder", true},
    {"launchd", false},
    {"Homebrew", false},
    {"list_credentials", false},
    {"search_credentials", false},
};

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

std::vector<std::string> otherPlatformWordsIn(std::string_view text) {
  const std::string lowerText = lowered(text);
  std::vector<std::string> found;
  for (const Word& word : kWords) {
    const bool present = word.exactCase ? text.find(word.text) != std::string_view::npos
                                        : lowerText.find(lowered(word.text)) != std::string::npos;
    if (present) found.emplace_back(word.text);
  }
  return found;
}

}  // namespace varno::testing
