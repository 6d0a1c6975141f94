/*
 * Supplies the fixed list of agent clients that can receive skills, with every path built from one
 * home folder, the current user's or one the caller names.
 */
#include "Managers/Skills/SkillTarget.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

std::vector<SkillTarget> SkillTarget::all() { return all(homeFolder()); }

std::vector<SkillTarget> SkillTarget::all(const std::filesystem::path& home) {
  using Mode = SkillTargetMode;
  // The ids must stay as they are: they name each client's backup folder, key its known state, and
  // "Antigravity" is looked up when the old plug-in folder is moved.
  return {
      {"ClaudeCode",
       "Claude Code",
       "terminal",
       Mode::sharedDir,
       home / ".claude/skills",
       home / ".claude",
       {}},
      {"Codex",
       "OpenAI Codex",
       "chevron.left.forwardslash.chevron.right",
       Mode::sharedDir,
       home / ".codex/skills",
       home / ".codex",
       {home / ".agents/skills"}},
      {"Windsurf",
       "Windsurf",
       "wind",
       Mode::sharedDir,
       home / ".codeium/windsurf/skills",
       home / ".codeium/windsurf",
       {}},
      {"Antigravity",
       "Antigravity",
       "arrow.up.forward.app",
       Mode::pluginBridge,
       home / ".gemini/config/plugins/varno-skills",
       home / ".gemini/config/plugins",
       {}},
      {"ZCode",
       "ZCode",
       "curlybraces",
       Mode::sharedDir,
       home / ".agents/skills",
       home / ".agents",
       {}},
  };
}

}  // namespace varno
