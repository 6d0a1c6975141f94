#pragma once

#include <cstdint>
#include <string_view>

namespace varno {

// The rough token count the skill screens and the skill library show beside a text.
struct TokenEstimator {
  // Counts user-perceived characters C (grapheme clusters). Code or JSON: C / 3. Prose: words W
  // are the non-empty pieces between spaces (U+0020 only; tabs and line breaks do not separate
  // words), and the estimate is (C / 4 + trunc(W / 0.75)) / 2. Whole-number divisions truncate;
  // an empty text gives 0.
  static std::int64_t estimate(std::string_view text, bool isCodeOrJSON);
};

}  // namespace varno
