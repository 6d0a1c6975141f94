#include <filesystem>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "TempHome.hpp"

namespace varno::testing {
namespace {

// The management server as an agent reaches it: a child of the built router, registered in
// the store like the application registers it, called through execute_tool, beside the
// router's own skill tools on the same store.
class VarnoMCPThroughRouter : public TempHomeTest {
 protected:
  void SetUp() override {
    ServerEntry management;
    management.command = program("varno-management-mcp").string();
    StoreManager(store()).addServer("varno-management", management);
  }

  std::unique_ptr<McpTestProcess> router() const {
    EnvironmentChanges changes = environment();
    changes["AGENT_NAMESPACE"] = std::nullopt;
    changes["AGENT_IDLE_MS"] = std::nullopt;
    return std::make_unique<McpTestProcess>(program("quorl-mcp-router"), changes);
  }

  // The text of an answer that is no failure; the router leaves out an `isError` of false.
  static std::string answerText(const AnyCodable& response) {
    EXPECT_TRUE(response.contains("result")) << response.dump();
    if (!response.contains("result")) return {};
    EXPECT_NE(response["result"].value("isError", false), true) << response.dump();
    return response["result"]["content"][0].value("text", "");
  }

  static AnyCodable manage(McpTestProcess& router, const std::string& tool,
                           const AnyCodable& arguments = AnyCodable::object()) {
    return router.callTool("execute_tool", AnyCodable{{"name", "varno-management__" + tool},
                                                      {"arguments", arguments}});
  }
};

TEST_F(VarnoMCPThroughRouter, ASkillGoesByOneNameInEveryTool) {
  writeText(store() / "skills" / "migration-playbook.md",
            "---\nname: Database Migration Playbook for Zero-Downtime Schema Changes, at Scale\n"
            "description: Plans schema changes.\n---\n\nStep one.\n");
  auto agent = router();

  EXPECT_EQ(answerText(manage(*agent, "varno_skills_list")),
            "Skills:\n- migration-playbook \u2014 active \u2014 Database Migration Playbook for "
            "Zero-Downtime Schema Changes, at Scale");
  EXPECT_EQ(answerText(agent->callTool("list_skills")),
            "Available skills (load full instructions with read_skill):\n\n"
            "- **migration-playbook** \u2014 Plans schema changes.");
  const std::string found =
      answerText(agent->callTool("search_skills", AnyCodable{{"query", "database migration"}}));
  EXPECT_NE(found.find("- **migration-playbook** ("), std::string::npos) << found;
  EXPECT_EQ(answerText(agent->callTool("read_skill", AnyCodable{{"slug", "migration-playbook"}})),
            "Step one.");
  EXPECT_EQ(
      answerText(manage(*agent, "varno_skill_read", AnyCodable{{"slug", "migration-playbook"}})),
      "Step one.");

  EXPECT_EQ(answerText(manage(*agent, "varno_skill_toggle",
                              AnyCodable{{"slug", "migration-playbook"}, {"active", false}})),
            "migration-playbook \u2192 inactive");
  EXPECT_EQ(answerText(agent->callTool("list_skills")),
            "No active skills are available through Varno.");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store() / "skills"),
                          std::filesystem::directory_iterator()),
            1);

  // Rewriting it by its listed name replaces that file, and the old one is kept. The skill stays
  // switched off, as the user left it.
  EXPECT_EQ(answerText(manage(*agent, "varno_skill_write",
                              AnyCodable{{"slug", "migration-playbook"},
                                         {"title", "Migration Playbook"},
                                         {"description", "Plans schema changes."},
                                         {"body", "Step two."}})),
            "replaced skill 'migration-playbook' (the old one is in the Trash) \u2014 still "
            "inactive, as it was; varno_skill_toggle turns it on");
  EXPECT_EQ(answerText(agent->callTool("list_skills")),
            "No active skills are available through Varno.");
  EXPECT_EQ(answerText(agent->callTool("read_skill", AnyCodable{{"slug", "migration-playbook"}})),
            "Step two.");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store() / ".trash"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(agent->finish(), 0);
}

TEST_F(VarnoMCPThroughRouter, FailuresReachTheAgentAsFailures) {
  ServerEntry broken;
  broken.command = "varno-no-such-program";
  StoreManager(store()).addServer("broken", broken);
  auto agent = router();

  const AnyCodable harvested = manage(*agent, "varno_harvest", AnyCodable{{"name", "broken"}});
  ASSERT_TRUE(harvested.contains("error")) << harvested.dump();
  const std::string message = harvested["error"]["message"];
  EXPECT_NE(message.find("harvest failed for 'broken'"), std::string::npos) << message;

  const AnyCodable replaced = manage(*agent, "varno_server_add",
                                     AnyCodable{{"name", "varno-management"}, {"command", "x"}});
  ASSERT_TRUE(replaced.contains("error")) << replaced.dump();
  EXPECT_NE(replaced["error"]["message"].get<std::string>().find(
                "'varno-management' is Varno's own management server"),
            std::string::npos)
      << replaced.dump();
  EXPECT_EQ(StoreManager(store()).readRouterConfig().mcpServers.at("varno-management").command,
            program("varno-management-mcp").string());
  EXPECT_EQ(agent->finish(), 0);
}

// What the agent is told through the router is what the store then holds.
TEST_F(VarnoMCPThroughRouter, AnswersSayWhatHappened) {
  writeText(store() / "skills" / "notes.md",
            "---\nname: Notes\ndescription: Write notes.\n---\n\nx");
  auto agent = router();
  const auto refusal = [&](const std::string& tool, const AnyCodable& arguments) {
    const AnyCodable answer = manage(*agent, tool, arguments);
    EXPECT_TRUE(answer.contains("error")) << answer.dump();
    return answer.contains("error") ? answer["error"].value("message", "") : std::string();
  };
  const auto trashCount = [&]() -> std::ptrdiff_t {
    if (!std::filesystem::exists(store() / ".trash")) return 0;
    return std::distance(std::filesystem::directory_iterator(store() / ".trash"),
                         std::filesystem::directory_iterator());
  };

  // Varno's own entry stays on; every later session keeps the varno_* tools.
  EXPECT_NE(
      refusal("varno_server_toggle", AnyCodable{{"name", "varno-management"}, {"active", false}})
          .find("'varno-management' is Varno's own management server; switching it off "
                "would leave every later session without the varno_* tools"),
      std::string::npos);
  EXPECT_FALSE(StoreManager(store())
                   .readRouterConfig()
                   .mcpServers.at("varno-management")
                   .disabled.value_or(false));

  // A look-alike is the agent's own entry: it can be corrected. The same entry again changes
  // nothing and keeps nothing in the Trash.
  const AnyCodable lookAlike{
      {"name", "varno-dev"}, {"command", "/opt/wrong/varno-developer-mcp"}, {"active", false}};
  EXPECT_EQ(answerText(manage(*agent, "varno_server_add", lookAlike)),
            "added local server 'varno-dev'");
  AnyCodable corrected = lookAlike;
  corrected["command"] = "/opt/right/varno-developer-mcp";
  EXPECT_EQ(answerText(manage(*agent, "varno_server_add", corrected)),
            "replaced local server 'varno-dev' (was local '/opt/wrong/varno-developer-mcp'; the "
            "old entry is in the Trash)");
  EXPECT_EQ(answerText(manage(*agent, "varno_server_add", corrected)),
            "nothing changed: local server 'varno-dev' is already registered as given");
  EXPECT_EQ(trashCount(), 1);

  // Names and files the router or the lists could not use are refused with the reason.
  EXPECT_NE(refusal("varno_server_add", AnyCodable{{"name", "my__echo"}, {"command", "x"}})
                .find("a server name cannot hold \"__\""),
            std::string::npos);
  EXPECT_NE(refusal("varno_rule_write", AnyCodable{{"filename", "notes.txt"}, {"content", "x"}})
                .find("rules are read only from files ending in .md or .mdc"),
            std::string::npos);
  EXPECT_NE(refusal("varno_skill_write",
                    AnyCodable{{"slug", ".draft"}, {"title", "Draft"}, {"body", "x"}})
                .find("names a hidden file, which no skill list reads"),
            std::string::npos);
  EXPECT_EQ(StoreManager(store()).readRouterConfig().mcpServers.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(store() / "rules" / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(store() / "skills" / ".draft.md"));

  // A harvest of a name the store does not hold is answered like every other unknown name.
  EXPECT_NE(refusal("varno_harvest", AnyCodable{{"name", "ghost"}})
                .find("no server named 'ghost'; varno_servers_list shows the servers"),
            std::string::npos);

  // A search nothing matches says so instead of listing every skill at 0%.
  EXPECT_EQ(answerText(agent->callTool("search_skills", AnyCodable{{"query", "quantum zebra"}})),
            "No skill matches \u201cquantum zebra\u201d. list_skills shows every active skill.");
  EXPECT_EQ(agent->finish(), 0);
}

// The developer build's remove, reached as an agent reaches it, keeps the entry in the Trash.
TEST_F(VarnoMCPThroughRouter, WhatAnAgentRemovesGoesToTheTrash) {
  ServerEntry developerBuild;
  developerBuild.command = program("varno-developer-mcp").string();
  ServerEntry notes;
  notes.command = "notes-server";
  notes.disabled = true;
  StoreManager(store()).addServer("varno-dev", developerBuild);
  StoreManager(store()).addServer("notes", notes);
  auto agent = router();
  const AnyCodable removed = agent->callTool(
      "execute_tool",
      AnyCodable{{"name", "varno-dev__varno_server_remove"}, {"arguments", {{"name", "notes"}}}});
  EXPECT_EQ(answerText(removed), "removed notes (the entry is in the Trash)");
  EXPECT_FALSE(StoreManager(store()).readRouterConfig().mcpServers.contains("notes"));
  std::vector<std::filesystem::path> records;
  for (const auto& file : std::filesystem::directory_iterator(store() / ".trash")) {
    records.push_back(file.path());
  }
  ASSERT_EQ(records.size(), 1u);
  const TrashedItem item = TrashedItem::decode(readText(records[0]));
  EXPECT_EQ(item.kind, TrashKind::server);
  EXPECT_EQ(ServerPayload::decode(item.payload).entry, notes);
  EXPECT_EQ(agent->finish(), 0);
}

}  // namespace
}  // namespace varno::testing
