/*
 * Judges a name by substring search, so a word counts anywhere in it: "api_key" matches through
 * KEY.
 */
#include "Support/LooksSecret.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace varno {

bool looksSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 8> words = {
      "KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "PAT", "AUTH", "CREDENTIAL"};
  std::string upper(name);
  // Changes ASCII letters only, so the answer does not depend on the locale.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

}  // namespace varno
