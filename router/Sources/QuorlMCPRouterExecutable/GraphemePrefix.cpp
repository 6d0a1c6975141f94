#include "QuorlMCPRouterExecutable/GraphemePrefix.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>

namespace varno {

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (text.size() <= count) {
    // Each cluster holds at least one byte: fewer bytes than clusters wanted keeps everything.
    return std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text.substr(0, count));
  std::unique_ptr<UText, decltype(&utext_close)> owned(utext, &utext_close);
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) return std::string(text.substr(0, count));
  clusters->setText(utext, status);
  if (U_FAILURE(status)) return std::string(text.substr(0, count));
  // Over UTF-8 text the boundaries are byte offsets.
  int32_t end = clusters->first();
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t next = clusters->next();
    if (next == icu::BreakIterator::DONE) return std::string(text);
    end = next;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

}  // namespace varno
