/*
 * Cuts text into distinct lower-case, plural-stemmed words without stop words. tokenize runs the
 * steps in order: lowerCased on the whole text, then tokenForWord on each word, then a set that
 * keeps the first of equal stems.
 */
#include "QuorlMCPStore/RankingTokenizer.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "QuorlMCPStore/RankingVocabulary.hpp"

namespace varno {

std::string lowerCased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The first non-ASCII byte sends the whole original text through ICU, dropping the partial
      // ASCII result. The root locale keeps the outcome independent of the user's language, such
      // as Turkish rules for "I".
      icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
          icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
      unicode.toLower(icu::Locale::getRoot());
      // toUTF8String appends, so the old bytes must go first.
      lowered.clear();
      unicode.toUTF8String(lowered);
      return lowered;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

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
  if (stem.size() < 2 || isStopWord(stem)) return std::nullopt;
  return stem;
}

std::vector<std::string> tokenize(std::string_view text) {
  const std::string lowered = lowerCased(text);
  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;  // views into `lowered`, which outlives the set
  forEachWord(lowered, [&](std::string_view word) {
    const auto token = tokenForWord(word);
    // The set holds views, while the result copies each token because `lowered` ends with this
    // call.
    if (token && seen.insert(*token).second) tokens.emplace_back(*token);
  });
  return tokens;
}

}  // namespace varno
