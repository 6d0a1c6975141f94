/*
 * Estimates tokens from the grapheme count, for prose averaged with a figure based on words.
 */
#include "Models/TokenEstimator.hpp"

#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

namespace varno {

std::int64_t TokenEstimator::estimate(std::string_view text, bool isCodeOrJSON) {
  if (text.empty()) return 0;
  const std::int64_t characters = characterCount(text);
  if (isCodeOrJSON) return characters / 3;
  std::int64_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  // With 10 words and 50 characters this is 13, and the result is (12 + 13) / 2 = 12.
  const auto wordTokens = static_cast<std::int64_t>(static_cast<double>(words) / 0.75);
  return (characters / 4 + wordTokens) / 2;
}

}  // namespace varno
