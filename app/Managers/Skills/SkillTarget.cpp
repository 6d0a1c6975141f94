#include "Managers/Skills/SkillTarget.hpp"

#include <map>

#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"

namespace varno {

std::vector<SkillTarget> SkillTarget::all() {
  const auto home = homeFolder();
  // Each client's own folder, by ClientProfile id. Claude Desktop keeps no skills folder of its
  // own and is not a target.
  const std::map<std::string, std::filesystem::path> clientFolders{
      {"Antigravity", home / ".gemini/antigravity"},
      {"ClaudeCode", home / ".claude"},
      {"Cursor", home / ".cursor"},
      {"Codex", home / ".codex"},
      {"Windsurf", home / ".codeium/windsurf"},
      {"ZCode", home / ".zcode"},
  };
  std::vector<SkillTarget> targets;
  for (const auto& profile : ClientProfile::all()) {
    const auto folder = clientFolders.find(profile.id);
    if (folder == clientFolders.end()) continue;
    targets.push_back({profile.id, profile.displayName, profile.symbol, folder->second,
                       folder->second / "skills"});
  }
  return targets;
}

}  // namespace varno
