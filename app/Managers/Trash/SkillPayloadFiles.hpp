#pragma once

#include <string>
#include <vector>

#include "Managers/Skills/SkillAsset.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"

namespace varno {

// A trashed skill's record made from the skill's files (bytes and modes), and those files read
// back from a record, so a folder skill goes into the Trash and comes out of it whole.
SkillPayload skillPayload(const std::string& filename, const std::string& content,
                          const std::vector<SkillAsset>& files);
// Sorted by path; a file the record names no mode for gets 0644.
std::vector<SkillAsset> assetsOf(const SkillPayload& payload);

}  // namespace varno
