/*
 * Checks the list of client profiles and the two value types used for wiring. One test spells out
 * what ClientProfile::all() must return, in order, for a temporary home folder; another changes
 * HOME between two calls to show that paths are worked out on each call. The last test needs no
 * home folder and pins down when two formats or two entry values are equal. Both profile tests
 * address profiles by position, so reordering the list breaks them.
 */
#include <gtest/gtest.h>

#include "Managers/Wiring/ClientProfile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class ClientProfileTest : public testing::TemporaryHomeTest {};

TEST_F(ClientProfileTest, TheSevenClientsUnderTheHomeFolder) {
  // AGENT_HOME points elsewhere on purpose: client paths follow the home folder only.
  environment_.set("AGENT_HOME", (root_ / "elsewhere").string());
  const auto home = home_;
  struct Row {
    const char* id;
    const char* displayName;
    const char* symbol;
    std::vector<fs::path> configPaths;
    WiringFormat format;
    std::vector<ExpectedSymlink> symlinks;
  };
  const auto mcpServers = WiringFormat::jsonObject({"mcpServers"});
  const Row expected[] = {
      {"Antigravity",
       "Antigravity",
       "sparkles",
       {home / ".gemini/config/mcp_config.json", home / ".gemini/antigravity/mcp_config.json"},
       mcpServers,
       {{home / ".gemini/antigravity-ide/mcp_config.json",
         home / ".gemini/config/mcp_config.json"}}},
      {"Claude",
       "Claude Desktop",
       "brain.head.profile",
       {home / ".config/Claude/claude_desktop_config.json",
        home / "Library/Application Support/Claude/claude_desktop_config.json"},
       mcpServers,
       {}},
      {"ClaudeCode", "Claude Code", "terminal", {home / ".claude.json"}, mcpServers, {}},
      {"Cursor", "Cursor", "cursorarrow.rays", {home / ".cursor/mcp.json"}, mcpServers, {}},
      {"Codex",
       "OpenAI Codex",
       "chevron.left.forwardslash.chevron.right",
       {home / ".codex/config.toml"},
       WiringFormat::toml(),
       {}},
      {"Windsurf",
       "Windsurf",
       "wind",
       {home / ".codeium/windsurf/mcp_config.json"},
       mcpServers,
       {}},
      {"ZCode",
       "ZCode",
       "curlybraces",
       {home / ".zcode/cli/config.json"},
       WiringFormat::jsonObject({"mcp", "servers"}),
       {}},
  };

  const auto profiles = ClientProfile::all();
  // The sizes must match before the loop starts, because it uses the profile's index on the
  // expected array and would read past its end if there were more profiles than rows.
  ASSERT_EQ(profiles.size(), std::size(expected));
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(profiles[i].id, expected[i].id);
    EXPECT_EQ(profiles[i].displayName, expected[i].displayName);
    EXPECT_EQ(profiles[i].symbol, expected[i].symbol);
    EXPECT_EQ(profiles[i].configPaths, expected[i].configPaths);
    EXPECT_EQ(profiles[i].format, expected[i].format);
    EXPECT_TRUE(profiles[i].extraEntryKeys.empty());
    EXPECT_EQ(profiles[i].expectedSymlinks, expected[i].symlinks);
  }
  // Index 6 is ZCode, whose two keys join with a dot; index 4 is Codex, whose TOML format gives no
  // path at all.
  EXPECT_EQ(profiles[6].format.joinedServersPath(), "mcp.servers");
  EXPECT_EQ(profiles[4].format.joinedServersPath(), "");
}

TEST_F(ClientProfileTest, ComputedAnewForTheCurrentHome) {
  const auto before = ClientProfile::all();
  environment_.set("HOME", (root_ / "other").string());
  const auto after = ClientProfile::all();
  EXPECT_EQ(after[3].configPaths.front(), root_ / "other" / ".cursor/mcp.json");
  // Index 3 is Cursor in both lists. The two compare equal although their config paths lie under
  // different homes, so code that must notice a moved path has to compare configPaths itself.
  EXPECT_EQ(before[3], after[3]) << "profiles are equal by id";
  EXPECT_FALSE(before[3] == after[4]);
}

TEST(WiringValueTest, EqualityByCaseAndPayload) {
  EXPECT_EQ(WiringFormat::jsonObject({"mcpServers"}), WiringFormat::jsonObject({"mcpServers"}));
  EXPECT_FALSE(WiringFormat::jsonObject({"mcp"}) == WiringFormat::jsonObject({"mcp", "servers"}));
  // TOML joins to an empty servers path too, so comparing paths alone would not tell these two
  // apart; the kind of format has to count.
  EXPECT_FALSE(WiringFormat::jsonObject({}) == WiringFormat::toml());

  EXPECT_EQ(WiringEntryValue::string("x"), WiringEntryValue::string("x"));
  // The text 1, the integer 1 and the Boolean true are three different values, as the kind is
  // compared along with the content.
  EXPECT_FALSE(WiringEntryValue::string("1") == WiringEntryValue::integer(1));
  EXPECT_FALSE(WiringEntryValue::boolean(true) == WiringEntryValue::integer(1));
  const auto text = WiringEntryValue::string("true");
  ASSERT_NE(text.asString(), nullptr);
  EXPECT_EQ(text.asBool(), nullptr) << "a string literal never becomes a Boolean";
}

}  // namespace
}  // namespace varno
