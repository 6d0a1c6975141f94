#include "QuorlMCPOps/CharacterCount.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace varno {
namespace {

std::int64_t codePointCount(std::string_view text) {
  // Every byte that does not continue a sequence starts one.
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

std::int64_t characterCount(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\r';
  });
  if (plain) return static_cast<std::int64_t>(text.size());

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) return codePointCount(text);
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  clusters->setText(unicode);
  std::int64_t count = 0;
  clusters->first();
  while (clusters->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

}  // namespace varno
