#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The plural rule: a word longer than three characters that ends in "s", but not in "ss", "us"
// or "is", loses the final "s" (repos → repo; status, access, analysis and gas stay).
std::string_view stemPlural(std::string_view word);

// What one word becomes in the index: its plural-stemmed form, or nothing when the word or its
// stem is shorter than two characters or a stop word. Duplicates are the caller's concern.
std::optional<std::string_view> tokenForWord(std::string_view word);

inline bool isWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Calls `visit(word)` for every maximal run of a-z and 0-9 in already lower-cased text. Every
// other character separates words: blanks, "_" and "-" by rule, and everything else (accented
// letters, punctuation, carriage returns before line feeds) because it counts as a blank.
template <typename Visit>
void forEachWord(std::string_view lowered, Visit&& visit) {
  std::size_t i = 0;
  const std::size_t size = lowered.size();
  while (i < size) {
    while (i < size && !isWordByte(lowered[i])) ++i;
    const std::size_t start = i;
    while (i < size && isWordByte(lowered[i])) ++i;
    if (i > start) visit(lowered.substr(start, i - start));
  }
}

// The distinct tokens of a text in order of first appearance: lower-cased, cut into words of
// a-z and 0-9, stop words and one-letter words dropped, plurals stemmed. snake_case and
// kebab-case names fall apart into their words; camelCase names stay one word.
std::vector<std::string> tokenize(std::string_view text);

}  // namespace varno
