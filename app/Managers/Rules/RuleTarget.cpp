/*
 * Builds the client table from one reading of the home folder.
 */
#include "Managers/Rules/RuleTarget.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

std::vector<RuleTarget> RuleTarget::all() {
  const auto home = homeFolder();
  // The id names the imported rule file, so changing one makes that client's text import again. A
  // baseDir need not be the direct parent of its path, as Windsurf's row shows.
  return {
      {"Codex", "OpenAI Codex", "chevron.left.forwardslash.chevron.right",
       home / ".codex/AGENTS.md", home / ".codex"},
      {"Antigravity", "Antigravity", "sparkles", home / ".gemini/GEMINI.md", home / ".gemini"},
      {"ClaudeCode", "Claude Code", "terminal", home / ".claude/CLAUDE.md", home / ".claude"},
      {"Windsurf", "Windsurf", "wind", home / ".codeium/windsurf/memories/global_rules.md",
       home / ".codeium/windsurf"},
      {"ZCode", "ZCode", "curlybraces", home / ".zcode/AGENTS.md", home / ".zcode"},
  };
}

}  // namespace varno
