/*
 * Turns a title into a folder-safe name in three passes: filter the lower-cased text by grapheme
 * cluster, collapse runs of hyphens, trim the ends. "C++ & Rust!" is filtered to "c--rust" and
 * collapses to "c-rust".
 */
#include "VarnoControlPlane/StableSkillID.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace varno {
namespace {

bool isKept(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string StableSkillID::slug(std::string_view title) {
  // Invalid UTF-8 turns into U+FFFD, which is dropped like any other non-ASCII character.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  // The root locale keeps the result independent of the user's language. Turkish rules would turn
  // "I" into a dotless i, which the filter would then drop.
  text.toLower(icu::Locale::getRoot());

  std::string mapped;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) {
    throw std::runtime_error(std::string("ICU character break iterator unavailable: ") +
                             u_errorName(status));
  }
  {
    clusters->setText(text);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
      const UChar32 first = text.char32At(start);
      const int32_t firstLength = U16_LENGTH(first);
      // Both lengths count UTF-16 units, so a single code point beyond U+FFFF, which takes two, is
      // still seen as one.
      if (end - start != firstLength) continue;  // more than one code point
      if (first == ' ') {
        mapped.push_back('-');
      } else if (isKept(first)) {
        mapped.push_back(static_cast<char>(first));
      }
    }
  }

  std::string collapsed;
  for (const char c : mapped) {
    if (c == '-' && !collapsed.empty() && collapsed.back() == '-') continue;
    collapsed.push_back(c);
  }
  const auto begin = collapsed.find_first_not_of('-');
  // Nothing but hyphens is left, or nothing at all, as for "!!!".
  if (begin == std::string::npos) return "skill";
  const auto end = collapsed.find_last_not_of('-');
  return collapsed.substr(begin, end - begin + 1);
}

}  // namespace varno
