#pragma once

#include <string>

namespace varno {

// One extra file of a folder skill, installed beside its SKILL.md.
struct SkillAsset {
  // The permission bits a file gets when nothing says otherwise (an older record, a pack made
  // before modes travelled).
  static constexpr unsigned defaultMode = 0644;

  // The file's path inside the skill's folder, with "/" between folders.
  std::string relativePath;
  // The file's bytes.
  std::string data;
  // Its permission bits (0777 at most): a script the skill runs stays executable wherever the
  // skill goes.
  unsigned mode = defaultMode;

  friend bool operator==(const SkillAsset&, const SkillAsset&) = default;
};

}  // namespace varno
