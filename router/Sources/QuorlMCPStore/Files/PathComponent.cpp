#include "QuorlMCPStore/Files/PathComponent.hpp"

#include <algorithm>
#include <iterator>

namespace varno {

bool isInsideOrSame(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto [folderEnd, pathIt] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator leaves an empty last element in `folder`.
  return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
}

}  // namespace varno
