/*
 * Turns text into the distinct stemmed words used for ranking: tokenize lower-cases first, because
 * the word cutter treats capitals as separators, then tokenForWord stems or drops each word.
 */
#include "QuorlMCPStore/Ranking/RankingTokenizer.hpp"

#include <algorithm>
#include <unordered_set>

#include "QuorlMCPStore/Ranking/RankingVocabulary.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::string_view stemPlural(std::string_view word) {
  if (word.size() > 3 && word.ends_with('s') && !word.ends_with("ss") && !word.ends_with("us") &&
      !word.ends_with("is")) {
    word.remove_suffix(1);
  }
  return word;
}

std::optional<std::string_view> tokenForWord(std::string_view word) {
  if (word.size() < 2 || isStopWord(word)) return std::nullopt;
  const std::string_view stem = stemPlural(word);
  // Checked again after stemming, since the cut can produce a stop word: "wells" becomes "well"
  // and is dropped.
  if (stem.size() < 2 || isStopWord(stem)) return std::nullopt;
  return stem;
}

std::vector<std::string> tokenize(std::string_view text) {
  const std::string lowered = unicodeLowercase(text);
  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;  // views into `lowered`, which outlives the set
  forEachWord(lowered, [&](std::string_view word) {
    const auto token = tokenForWord(word);
    // Duplicates are judged by stem, so "repos repo" yields one "repo".
    if (token && seen.insert(*token).second) tokens.emplace_back(*token);
  });
  return tokens;
}

}  // namespace varno
