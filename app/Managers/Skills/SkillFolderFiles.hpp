#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Managers/Skills/SkillAsset.hpp"

namespace varno {

// The files a folder skill is made of besides its SKILL.md: what its text may name (a template,
// a script, a reference), so they go wherever the skill goes — into the library, the mirror, a
// backup or a pack.
struct SkillFolderFiles {
  // Every regular file below the folder, at any depth, by its "/"-separated path inside it,
  // sorted by that path; the folder's own SKILL.md is not one of them.
  std::vector<SkillAsset> files;
  // What stays behind, by the same path: hidden names (with all they hold), links (a link in a
  // skill could pull a key from anywhere on the computer into a backup or onto another
  // computer), what is not a regular file (a pipe would hang the read) and files that could not
  // be read.
  std::vector<std::string> leftOut;

  // The folder's files; none when it cannot be listed.
  static SkillFolderFiles read(const std::filesystem::path& folder);
  // Whether a name of the "/"-separated path, at any depth, is hidden.
  static bool isHiddenPath(const std::string& relativePath);
};

}  // namespace varno
