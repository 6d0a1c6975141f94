#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "QuorlMCPStore/Text/IcuLibrary.hpp"

namespace varno {

std::optional<std::vector<std::size_t>> graphemeClusterEnds(std::string_view text,
                                                            std::size_t limit) {
  std::vector<std::size_t> ends;
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (std::size_t index = 0; index < text.size() && ends.size() < limit;) {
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
  if (ends->size() < count) return std::string(text);
  return std::string(text.substr(0, count == 0 ? 0 : ends->back()));
}

namespace {

// True when every byte is ASCII but a carriage return, so every byte is one character. Eight
// bytes at a time: reloading an index counts the characters of ten thousand schemas.
bool plainAsciiWithoutCarriageReturn(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kCarriageReturns = 0x0D0D0D0D0D0D0D0DULL;
  std::size_t index = 0;
  for (; index + 8 <= text.size(); index += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + index, sizeof word);
    if ((word & kHighBits) != 0) return false;
    // With every byte below 0x80, a zero byte here is exactly a carriage return there.
    const std::uint64_t returns = word ^ kCarriageReturns;
    if (((returns - kOnes) & ~returns & kHighBits) != 0) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(index), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

}  // namespace

std::int64_t characterCount(std::string_view text) {
  if (plainAsciiWithoutCarriageReturn(text)) return static_cast<std::int64_t>(text.size());
  if (const auto ends = graphemeClusterEnds(text, std::numeric_limits<std::size_t>::max())) {
    return static_cast<std::int64_t>(ends->size());
  }
  // Without ICU: code points. Every byte that does not continue a sequence starts one.
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace varno
