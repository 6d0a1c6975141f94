#pragma once

#include <string>

namespace varno {

// One extra file of a folder skill, installed beside its SKILL.md.
struct SkillAsset {
  // The file's path inside the skill's folder, with "/" between folders.
  std::string relativePath;
  // The file's bytes.
  std::string data;

  friend bool operator==(const SkillAsset&, const SkillAsset&) = default;
};

}  // namespace varno
