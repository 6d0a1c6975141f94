/*
 * Converts a skill's files to and from the two path-keyed maps of a trash payload, one for bytes
 * and one for modes.
 */
#include "Managers/Trash/SkillPayloadFiles.hpp"

namespace varno {

SkillPayload skillPayload(const std::string& filename, const std::string& content,
                          const std::vector<SkillAsset>& files) {
  SkillPayload payload{filename, content};
  for (const auto& file : files) {
    payload.files[file.relativePath] = file.data;
    // Only the permission bits are recorded: a mode of 0100644 is stored as 0644.
    payload.modes[file.relativePath] = file.mode & 0777;
  }
  return payload;
}

std::vector<SkillAsset> assetsOf(const SkillPayload& payload) {
  std::vector<SkillAsset> assets;
  assets.reserve(payload.files.size());
  for (const auto& [path, bytes] : payload.files) {
    assets.push_back({path, bytes, payload.modeOf(path)});
  }
  return assets;
}

}  // namespace varno
