#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// Replaces and removes files of a skills mirror folder only as they were judged. Clients reach
// the folder through their links, so a person, an editor or an agent may save a file there at
// any moment, also between the moment the mirror compared it with its record and the moment it
// writes over it. Each step here therefore swaps or moves the judged file aside in one atomic
// rename and reads what was moved: bytes that are no longer what was judged (a save that landed
// in between, also through a descriptor still open) are handed to `keep` before they go, and
// left beside the file under a name of their own when `keep` cannot take them. A save that
// lands after the swap lands in the new file, where the next comparison finds it.
//
// Only a writer that opened the file before the swap and writes to it after every check here
// is beyond reach: its bytes go to a file no folder holds any more.
class MirrorReplace {
 public:
  // Takes the bytes found at `path` (relative to the folder) that differ from what was judged;
  // true once they are safe (on disk), so the file may go.
  using Keep = std::function<bool(const std::string& path, const std::string& bytes)>;

  enum class Outcome {
    // The new bytes stand at the path.
    written,
    // Something else stood there or took the place meanwhile (a save by the user, a folder): it
    // is left as it stands, for the next comparison.
    left,
    failed,
  };

  // Puts `bytes` at `folder`/`path` in place of the file judged to hold the SHA-256 `judged`
  // (nullopt: nothing stood there, and nothing that appeared since is written over). `mode`:
  // the new file's permission bits (0644 when unset).
  static Outcome replace(const std::filesystem::path& folder, const std::string& path,
                         std::string_view bytes, const std::optional<std::string>& judged,
                         const Keep& keep, std::optional<std::filesystem::perms> mode = {});

  // Removes `folder`/`path`, judged to hold `judged`; false when something of the user's stays
  // there (the bytes that differ could not be kept).
  static bool remove(const std::filesystem::path& folder, const std::string& path,
                     const std::string& judged, const Keep& keep);

  // Whether the name is one of the files left here for a while (a judged file moved aside).
  static bool isAsideName(std::string_view fileName);
};

}  // namespace varno
