#include "Managers/Rules/RuleTarget.hpp"

#include <map>
#include <utility>

#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"

namespace varno {

std::vector<RuleTarget> RuleTarget::all() {
  const auto home = homeFolder();
  // Each client's global rules file and own folder, by ClientProfile id. Claude Desktop, Cursor
  // and ZCode keep no global rules file and are not targets.
  const std::map<std::string, std::pair<std::filesystem::path, std::filesystem::path>> files{
      {"Antigravity", {home / ".gemini/GEMINI.md", home / ".gemini"}},
      {"ClaudeCode", {home / ".claude/CLAUDE.md", home / ".claude"}},
      {"Codex", {home / ".codex/AGENTS.md", home / ".codex"}},
      {"Windsurf",
       {home / ".codeium/windsurf/memories/global_rules.md", home / ".codeium/windsurf"}},
  };
  std::vector<RuleTarget> targets;
  for (const auto& profile : ClientProfile::all()) {
    const auto file = files.find(profile.id);
    if (file == files.end()) continue;
    targets.push_back(
        {profile.id, profile.displayName, profile.symbol, file->second.first, file->second.second});
  }
  return targets;
}

}  // namespace varno
