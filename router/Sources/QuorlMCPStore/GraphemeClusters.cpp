/*
 * Splits UTF-8 text into user-perceived characters, and cuts or counts text by them. Cutting and
 * counting both rest on the list of cluster end offsets, after shortcuts for text whose answer
 * follows from its byte count. When ICU cannot supply that list, each falls back to a simpler
 * measure.
 */
#include "QuorlMCPStore/GraphemeClusters.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "QuorlMCPStore/IcuLibrary.hpp"

namespace varno {

std::optional<std::vector<std::size_t>> graphemeClusterEnds(std::string_view text,
                                                            std::size_t limit) {
  std::vector<std::size_t> ends;
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (std::size_t index = 0; index < text.size() && ends.size() < limit;) {
      // "a\r\nb" gives the ends 1, 3 and 4: CR LF advances by two bytes but adds one end.
      index += text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
      ends.push_back(index);
    }
    return ends;
  }

  const IcuFunctions* icu = icuFunctions();
  if (icu == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UText* opened =
      icu->textOpenUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  const auto closeText = [icu](UText* unused) { icu->textClose(unused); };
  // Owns the UText from here on, so each later return closes it; declared before the iterator, it
  // is closed after it.
  std::unique_ptr<UText, decltype(closeText)> utext(opened, closeText);
  UBreakIterator* breaks = icu->breakOpen(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_FAILURE(status)) return std::nullopt;
  const auto closeBreaks = [icu](UBreakIterator* unused) { icu->breakClose(unused); };
  std::unique_ptr<UBreakIterator, decltype(closeBreaks)> clusters(breaks, closeBreaks);
  icu->breakSetText(clusters.get(), utext.get(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Over UTF-8 text the boundaries are byte offsets.
  icu->breakFirst(clusters.get());
  while (ends.size() < limit) {
    const int32_t next = icu->breakNext(clusters.get());
    if (next == UBRK_DONE) break;
    ends.push_back(static_cast<std::size_t>(next));
  }
  return ends;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (text.size() <= count) {
    // Each cluster holds at least one byte: fewer bytes than clusters wanted keeps everything.
    return std::string(text);
  }
  const auto ends = graphemeClusterEnds(text, count);
  if (!ends) return std::string(text.substr(0, count));
  // Fewer ends than asked for means the text ran out first, so all of it is kept. Otherwise the
  // last end is the cut: "a\r\nb" with a count of 2 has the ends 1 and 3 and gives "a\r\n".
  if (ends->size() < count) return std::string(text);
  return std::string(text.substr(0, count == 0 ? 0 : ends->back()));
}

std::int64_t characterCount(std::string_view text) {
  // A CR rules out the shortcut because it may be half of a CR LF: "a\r\n" is three bytes but two
  // characters.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\r';
  });
  if (plain) return static_cast<std::int64_t>(text.size());
  if (const auto ends = graphemeClusterEnds(text, std::numeric_limits<std::size_t>::max())) {
    return static_cast<std::int64_t>(ends->size());
  }
  // Without ICU: code points. Every byte that does not continue a sequence starts one.
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace varno
