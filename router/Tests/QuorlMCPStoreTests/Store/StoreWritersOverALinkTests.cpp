#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../StoreTestFixture.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/SkillsRules/Skill.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// A store file that is a link (a dotfiles manager's, or one planted there) leads to a file of
// the user's: every writer of the store puts its file in the link's place, and the file the
// link led to keeps every byte and its mode, whatever the writer thought of its content.
class StoreWritersOverALink : public testing::StoreTest {};

TEST_F(StoreWritersOverALink, EveryWriterReplacesTheLinkAndLeavesTheUsersFileAlone) {
  const fs::path theirs = root().parent_path() / "dotfiles" / "theirs";
  fs::create_directories(theirs.parent_path());
  // What the link may lead to: text a store file never holds, Latin-1, a JSON array, and a
  // file of the store's own kind (a configuration the user keeps in their dotfiles).
  const struct {
    const char* what;
    std::string bytes;
  } contents[] = {
      {"text", std::string(64 * 1024, 'n') + "\n"},
      {"Latin-1", "caf\xe9 au lait\n"},
      {"a JSON array", "[1, 2, 3]\n"},
      {"a configuration", R"({"mcpServers": {}, "rules": {}})"
                          "\n"},
  };
  store_.ensureScaffold();
  Skill skill;
  skill.slug = "notes";
  skill.title = "Notes";
  skill.body = "Keep notes.";
  ServerEntry server;
  server.command = "gh-mcp";
  DiscoveryRecord failed;
  failed.reason = "HTTP 500";
  const struct {
    const char* what;
    fs::path file;
    std::function<void()> write;
  } writers[] = {
      {"router_config.json", store_.routerConfigURL(), [&] { store_.addServer("gh", server); }},
      {"usage.json", store_.usageURL(), [&] { store_.recordToolUse("gh__issues", 1); }},
      {"discovery_state.json, a record", store_.discoveryStateURL(),
       [&] { store_.recordDiscoveryFailure("gh", failed); }},
      {"discovery_state.json, read", store_.discoveryStateURL(),
       [&] { (void)store_.readDiscoveryFailures(); }},
      {"rules_state.json", store_.rulesStateURL(),
       [&] {
         store_.writeRulesState({{"style.md", RuleState{}}});
       }},
      {"a skill", store_.skillsDirURL() / "notes.md", [&] { store_.writeSkill(skill); }},
      {"a cached tool", store_.schemaDirURL("gh") / "issues.json",
       [&] {
         store_.writeToolSchemas("gh", {ToolDefinition{"issues", "Lists issues", std::nullopt}});
       }},
      {"agent_added_servers.json", store_.agentAddedServersURL(),
       [&] { store_.recordAgentAddedServer("gh", std::nullopt); }},
  };
  for (const auto& writer : writers) {
    for (const auto& content : contents) {
      SCOPED_TRACE(std::string(writer.what) + " over " + content.what);
      writeFileAtomically(theirs, content.bytes);
      fs::permissions(theirs,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      fs::create_directories(writer.file.parent_path());
      fs::remove(writer.file);
      fs::create_symlink(theirs, writer.file);

      try {
        writer.write();
      } catch (const std::exception& error) {
        // Refusing is allowed; writing through is not.
        SUCCEED() << error.what();
      }

      EXPECT_EQ(readFile(theirs), content.bytes);
      EXPECT_EQ(fs::status(theirs).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      const bool replaced = fs::is_regular_file(fs::symlink_status(writer.file));
      const bool left = fs::is_symlink(fs::symlink_status(writer.file));
      EXPECT_TRUE(replaced || left);
      fs::remove(writer.file);
    }
  }
}

}  // namespace
}  // namespace varno
