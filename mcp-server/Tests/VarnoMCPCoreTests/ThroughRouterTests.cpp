#include <filesystem>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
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

  // Rewriting it by its listed name replaces that file, and the old one is kept.
  EXPECT_EQ(answerText(manage(*agent, "varno_skill_write",
                              AnyCodable{{"slug", "migration-playbook"},
                                         {"title", "Migration Playbook"},
                                         {"description", "Plans schema changes."},
                                         {"body", "Step two."}})),
            "replaced skill 'migration-playbook' (the old one is in the Trash)");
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

}  // namespace
}  // namespace varno::testing
