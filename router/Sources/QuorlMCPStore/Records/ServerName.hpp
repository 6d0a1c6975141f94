#pragma once

#include <cstddef>
#include <string_view>

#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace varno {

// The longest server name, in bytes: the name becomes a folder of the tool-schema cache and,
// with a prefix and suffix, a lock file's name, both within the file system's 255.
inline constexpr std::size_t kMaxServerNameBytes = 200;

// The one rule for a server's name, whichever way it comes into the store (the management
// tools, an imported pack, a sync, the trash): one plain path component on one line (no "/",
// line break or NUL, not "." or ".."), at most kMaxServerNameBytes long.
inline bool isValidServerName(std::string_view name) {
  return isPlainPathComponent(name) && name.size() <= kMaxServerNameBytes &&
         name.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace varno
