#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/SkillAsset.hpp"

namespace varno {

// The files a folder skill is made of besides its SKILL.md: what its text may name (a template,
// a script, a reference), so they go wherever the skill goes — into the library, the mirror, a
// backup, a pack or the Trash — each with its bytes and its permission bits.
struct SkillFolderFiles {
  // What one skill carries at most. A skill is instructions and the few files they name: a
  // file beyond these (a disk image, a model left in the folder) would be read into memory and
  // copied into every backup, pack, Trash record and mirror, so it is left out and named.
  static constexpr std::uintmax_t maxFileBytes = 8u * 1024 * 1024;
  static constexpr std::uintmax_t maxSkillBytes = 64u * 1024 * 1024;
  static constexpr std::size_t maxFiles = 1000;

  // Every regular file below the folder, at any depth, by its "/"-separated path inside it,
  // sorted by that path; the folder's own SKILL.md is not one of them.
  std::vector<SkillAsset> files;
  // What stays behind, by the same path, sorted: hidden names (with all they hold), links (a
  // link in a skill could pull a key from anywhere on the computer into a backup or onto another
  // computer), what is not a regular file (a pipe would hang the read), files that could not be
  // read, and files over the bounds above (judged by their size before any byte is read).
  std::vector<std::string> leftOut;

  // The folder's files; none when it cannot be listed.
  static SkillFolderFiles read(const std::filesystem::path& folder);
  // The same with hidden names too: everything of the folder that can be kept, for a copy that
  // stays on this computer (the Trash) and must give the folder back as it was.
  static SkillFolderFiles readWithHidden(const std::filesystem::path& folder);
  // Whether a name of the "/"-separated path, at any depth, is hidden.
  static bool isHiddenPath(const std::string& relativePath);

  // Writes `bytes` to `target` atomically as a new file with the permission bits `mode` gives
  // within the user's umask, whatever the file there had before: the one way a mode a record
  // carries (the Trash's, a pack's, a backup's or a setup record's, an import's) is applied, so
  // a record's 0777 or 0666 never makes a file world-writable. Throws FileError when it cannot.
  static void writeFile(const std::filesystem::path& target, std::string_view bytes, unsigned mode);
  // Gives the file `relativePath` ("/"-separated) below `folder` exactly the permission bits
  // `mode` when it has others (the bits the user gave a file themselves, on this computer);
  // false when it cannot, or when it is no regular file. The folder and every level below it
  // are entered without following a link, and the bits are changed on the very file found, so a
  // link swapped in meanwhile (for the file or a folder on the way) never leads the change to a
  // file elsewhere.
  static bool applyMode(const std::filesystem::path& folder, const std::string& relativePath,
                        unsigned mode);
};

}  // namespace varno
