#include "QuorlMCPRouterExecutable/GraphemePrefix.hpp"

#include "QuorlMCPStore/GraphemeClusters.hpp"

namespace varno {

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

}  // namespace varno
