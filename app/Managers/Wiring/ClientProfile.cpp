/*
 * Builds the fixed table of supported clients and decides which of a client's configuration files
 * a wiring writes. Each profile is filled in by position, so its values must follow the order in
 * which ClientProfile declares its fields. Trailing fields left out keep their defaults, which is
 * why the entries differ in length.
 */
#include "Managers/Wiring/ClientProfile.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

// Paths that aren't alternatives all come back unchanged, whether or not they exist. For
// alternatives exactly one comes back: with paths A and B where only B exists, the result is {B};
// with neither, it is {A}, the place to create the file.
std::vector<std::filesystem::path> ClientProfile::writtenPaths(
    const std::vector<std::filesystem::path>& paths, bool alternatives) {
  if (!alternatives || paths.empty()) return paths;
  for (const auto& path : paths) {
    std::error_code error;
    // Looks at the path itself without following a link, so a link whose target is missing still
    // counts as existing and is chosen over later paths. The error code keeps a failed lookup from
    // throwing.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {path};
  }
  return {paths.front()};
}

std::vector<ClientProfile> ClientProfile::all() {
  const auto home = homeFolder();
  const auto mcpServers = WiringFormat::jsonObject({"mcpServers"});
  std::vector<ClientProfile> profiles;
  // Both files are written, since the paths aren't alternatives here. The nested pair is an
  // expected link, first the link and then its target.
  profiles.push_back(
      {"Antigravity",
       "Antigravity",
       "sparkles",
       {home / ".gemini/config/mcp_config.json", home / ".gemini/antigravity/mcp_config.json"},
       mcpServers,
       {},
       {{home / ".gemini/antigravity-ide/mcp_config.json",
         home / ".gemini/config/mcp_config.json"}},
       std::nullopt,
       false,
       false});
  // The first true marks the two paths as alternatives, so the XDG file wins when both exist.
  profiles.push_back({"Claude",
                      "Claude Desktop",
                      "brain.head.profile",
                      {xdgConfigHome() / "Claude/claude_desktop_config.json",
                       home / "Library/Application Support/Claude/claude_desktop_config.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt,
                      true,
                      false});
  profiles.push_back({"ClaudeCode",
                      "Claude Code",
                      "terminal",
                      {home / ".claude.json"},
                      mcpServers,
                      {},
                      {},
                      std::string("http"),
                      false,
                      true,
                      true});
  profiles.push_back({"Cursor",
                      "Cursor",
                      "cursorarrow.rays",
                      {home / ".cursor/mcp.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt,
                      false,
                      false});
  // The last true is readsServerFolder; the false values before it are needed only to reach that
  // position.
  profiles.push_back({"Codex",
                      "OpenAI Codex",
                      "chevron.left.forwardslash.chevron.right",
                      {home / ".codex/config.toml"},
                      WiringFormat::toml(),
                      {},
                      {},
                      std::nullopt,
                      false,
                      false,
                      false,
                      true});
  profiles.push_back({"Windsurf",
                      "Windsurf",
                      "wind",
                      {home / ".codeium/windsurf/mcp_config.json"},
                      mcpServers,
                      {},
                      {},
                      std::nullopt,
                      false,
                      false});
  // The servers sit two levels deep, under "servers" inside "mcp".
  profiles.push_back({"ZCode",
                      "ZCode",
                      "curlybraces",
                      {home / ".zcode/cli/config.json"},
                      WiringFormat::jsonObject({"mcp", "servers"}),
                      {},
                      {},
                      std::nullopt,
                      false,
                      false});
  return profiles;
}

}  // namespace varno
