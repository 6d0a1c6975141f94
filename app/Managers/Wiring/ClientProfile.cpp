#include "Managers/Wiring/ClientProfile.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

std::vector<ClientProfile> ClientProfile::all() {
  const auto home = homeFolder();
  const auto mcpServers = WiringFormat::jsonObject({"mcpServers"});
  std::vector<ClientProfile> profiles;
  profiles.push_back(
      {"Antigravity",
       "Antigravity",
       "sparkles",
       {home / ".gemini/config/mcp_config.json", home / ".gemini/antigravity/mcp_config.json"},
       mcpServers,
       {},
       {{home / ".gemini/antigravity-ide/mcp_config.json",
         home / ".gemini/config/mcp_config.json"}},
       std::nullopt});
  profiles.push_back({"Claude",
                      "Claude Desktop",
                      "brain.head.profile",
                      {home / "Library/Application Support/Claude/claude_desktop_config.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt});
  profiles.push_back({"ClaudeCode",
                      "Claude Code",
                      "terminal",
                      {home / ".claude.json"},
                      mcpServers,
                      {},
                      {},
                      std::string("http")});
  profiles.push_back({"Cursor",
                      "Cursor",
                      "cursorarrow.rays",
                      {home / ".cursor/mcp.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt});
  profiles.push_back({"Codex",
                      "OpenAI Codex",
                      "chevron.left.forwardslash.chevron.right",
                      {home / ".codex/config.toml"},
                      WiringFormat::toml(),
                      {},
                      {},
                      std::nullopt});
  profiles.push_back({"Windsurf",
                      "Windsurf",
                      "wind",
                      {home / ".codeium/windsurf/mcp_config.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt});
  profiles.push_back({"ZCode",
                      "ZCode",
                      "curlybraces",
                      {home / ".zcode/cli/config.json"},
                      WiringFormat::jsonObject({"mcp", "servers"}),
                      {},
                      {},
                      std::nullopt});
  return profiles;
}

}  // namespace varno
