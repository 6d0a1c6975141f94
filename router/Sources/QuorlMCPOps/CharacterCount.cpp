#include "QuorlMCPOps/CharacterCount.hpp"

#include <algorithm>
#include <limits>

#include "QuorlMCPStore/GraphemeClusters.hpp"

namespace varno {

std::int64_t characterCount(std::string_view text) {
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
