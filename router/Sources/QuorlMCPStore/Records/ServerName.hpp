#pragma once

#include <cstddef>
#include <string_view>

#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

// The longest server name, in bytes: the name becomes a folder of the tool-schema cache and,
// with a prefix and suffix, a lock file's name, both within the file system's 255.
inline constexpr std::size_t kMaxServerNameBytes = 200;

// The one rule for a server's name, whichever way it comes into the store (the management
// tools, an imported pack, a sync, the trash): one plain path component on one line (no "/",
// line break or NUL, not "." or ".."), at most kMaxServerNameBytes long, and nothing that could
// steer the terminal or reorder the listing it is printed in (no control character, no
// bidirectional override; see containsControlOrBidiOverride).
inline bool isValidServerName(std::string_view name) {
  return isPlainPathComponent(name) && name.size() <= kMaxServerNameBytes &&
         name.find_first_of("\r\n") == std::string_view::npos &&
         !containsControlOrBidiOverride(name);
}

// Whether the server's tools read as its own: a tool is called "<server>__<tool>", so a name
// holding "__" reads as the tools of a server named by its first part. Checked where a new name
// is chosen (an agent's add, the add-server form); names already stored (an onboarding, a pack,
// a pull or a restore brings them in) keep working: the router takes the longest server name it
// knows (PrefixedToolName).
inline bool canPrefixToolNames(std::string_view name) {
  return name.find("__") == std::string_view::npos;
}

// The same rule for the file name of a rule or skill that comes from another computer (a sync or
// a pack): one plain path component without control characters or bidirectional overrides. Its
// length is the file system's business.
inline bool isUsableIncomingFileName(std::string_view name) {
  return isPlainPathComponent(name) && !containsControlOrBidiOverride(name);
}

}  // namespace varno
