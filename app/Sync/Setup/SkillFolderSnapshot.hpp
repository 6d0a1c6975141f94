#pragma once

#include <filesystem>
#include <vector>

#include "Sync/PortableSetup.hpp"

namespace varno {

// The skills of a skills folder as a setup carries them, by name in code-point order: each
// "<name>.md" file, and each folder with a SKILL.md together with every other file in it
// (SkillFolderFiles). Hidden names are skipped; what cannot be read is left out; an unlistable
// folder gives none.
std::vector<PortableSkill> snapshotSkills(const std::filesystem::path& skillsFolder);

}  // namespace varno
