#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "TempHome.hpp"
#include "VarnoTestSupport/BuildPaths.hpp"
#include "VarnoTestSupport/JsonFields.hpp"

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

  // The router's own limits on a child's start and tool listing, set here rather than left to
  // its defaults, and how long the test waits for an answer: longer than both, so a start slowed
  // by a busy machine ends in the router's own answer, never in the test giving up first.
  static constexpr std::chrono::milliseconds kChildLimit{60000};
  static constexpr std::chrono::milliseconds kAnswerWait{150000};

  std::unique_ptr<McpTestProcess> router(const std::vector<std::string>& arguments = {},
                                         const std::optional<std::string>& space = {}) const {
    EnvironmentChanges changes = environment();
    changes["AGENT_NAMESPACE"] = space;
    changes["AGENT_IDLE_MS"] = std::nullopt;
    changes["VARNO_HARVEST_TIME_LIMIT_MS"] = std::to_string(kChildLimit.count());
    changes["VARNO_TOOL_LISTING_LIMIT_MS"] = std::to_string(kChildLimit.count());
    // A variable the store's entries read, unset where the agent runs.
    changes["VARNO_TEST_WEATHER_TOKEN"] = std::nullopt;
    return std::make_unique<McpTestProcess>(program("quorl-mcp-router"), changes, arguments);
  }

  // The fake child server of the router tests: tools echo, fail, slow and pid.
  static ServerEntry fakeChild() {
    ServerEntry entry;
    entry.command = VARNO_ROUTER_FAKE_CHILD;
    return entry;
  }

  // The list_servers line of one server.
  static std::string listedLine(McpTestProcess& router, const std::string& name) {
    const std::string listing = answerText(router.callTool("list_servers", {}, kAnswerWait));
    const auto start = listing.find("- **" + name + "**");
    if (start == std::string::npos) return "(not listed) " + listing;
    return listing.substr(start, listing.find('\n', start) - start);
  }

  // The text of an answer that is no failure; the router leaves out an `isError` of false.
  static std::string answerText(const AnyCodable& response) {
    EXPECT_TRUE(response.contains("result")) << response.dump();
    if (!response.contains("result")) return {};
    const AnyCodable& result = field(response, "result");
    EXPECT_NE(result.value("isError", false), true) << response.dump();
    return element(field(result, "content"), 0).value("text", "");
  }

  static AnyCodable manage(McpTestProcess& router, const std::string& tool,
                           const AnyCodable& arguments = AnyCodable::object()) {
    return router.callTool(
        "execute_tool", AnyCodable{{"name", "varno-management__" + tool}, {"arguments", arguments}},
        kAnswerWait);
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
  const std::string message = field(field(harvested, "error"), "message");
  EXPECT_NE(message.find("harvest failed for 'broken'"), std::string::npos) << message;

  const AnyCodable replaced = manage(*agent, "varno_server_add",
                                     AnyCodable{{"name", "varno-management"}, {"command", "x"}});
  ASSERT_TRUE(replaced.contains("error")) << replaced.dump();
  EXPECT_NE(field(field(replaced, "error"), "message")
                .get<std::string>()
                .find("'varno-management' is Varno's own management server"),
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

TEST_F(VarnoMCPThroughRouter, AReplacedServerTakesItsToolsAlongForEverySession) {
  trustDomains(R"({"domains": [{"host": "127.0.0.1"}]})");
  StoreManager(store()).addServer("notes", fakeChild());
  {
    auto agent = router();
    EXPECT_EQ(answerText(manage(*agent, "varno_harvest", AnyCodable{{"name", "notes"}})),
              "Harvested:\n- notes: 4 tools");
    // Replaced by a remote nothing answers at: its harvest fails.
    const std::string replaced =
        answerText(manage(*agent, "varno_server_add",
                          AnyCodable{{"name", "notes"}, {"url", "http://127.0.0.1:9/mcp"}}));
    EXPECT_NE(replaced.find("replaced remote server 'notes'"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("registered, but harvest failed"), std::string::npos) << replaced;
    const std::string found =
        answerText(agent->callTool("search_tools", AnyCodable{{"query", "echo message"}}));
    EXPECT_EQ(found.find("notes__echo"), std::string::npos) << found;
    EXPECT_EQ(agent->finish(), 0);
  }

  // A later session, and the application, which read the store's cache.
  auto later = router();
  const std::string line = listedLine(*later, "notes");
  EXPECT_EQ(line.rfind("- **notes** [FAILED]", 0), 0u) << line;
  EXPECT_NE(line.find("connect/harvest failed: "), std::string::npos) << line;
  const std::string found =
      answerText(later->callTool("search_tools", AnyCodable{{"query", "echo message"}}));
  EXPECT_EQ(found.find("notes__echo"), std::string::npos) << found;
  const AnyCodable call = later->callTool(
      "execute_tool", AnyCodable{{"name", "notes__echo"}, {"arguments", {{"message", "hi"}}}});
  EXPECT_TRUE(call.contains("error")) << "the former server's tool was called: " << call.dump();
  EXPECT_EQ(later->finish(), 0);
  for (const IndexableToolRecord& tool : StoreManager(store()).listIndexableTools()) {
    EXPECT_NE(tool.serverName, "notes") << tool.name;
  }
}

// An agent's add starts nothing; once the user made the server theirs, a harvest through the
// management server is found by the very next search of the session.
TEST_F(VarnoMCPThroughRouter, AServerJustAddedIsFoundByTheNextSearch) {
  auto agent = router();
  // The session's index is built before the add.
  EXPECT_NE(answerText(agent->callTool("search_tools", AnyCodable{{"query", "echo message"}}))
                .find("No matching tools found"),
            std::string::npos);
  AnyCodable added = AnyCodable{{"name", "py-echo"}, {"command", VARNO_ROUTER_FAKE_CHILD}};
  EXPECT_EQ(answerText(manage(*agent, "varno_server_add", added)),
            "added local server 'py-echo' \u2014 " + notStartedText("py-echo"));
  approveInVarno("py-echo");
  EXPECT_EQ(answerText(manage(*agent, "varno_harvest", AnyCodable{{"name", "py-echo"}})),
            "Harvested:\n- py-echo: 4 tools");
  const std::string found =
      answerText(agent->callTool("search_tools", AnyCodable{{"query", "echo message"}}));
  EXPECT_NE(found.find("### Tool: `py-echo__echo`"), std::string::npos) << found;
  EXPECT_EQ(agent->finish(), 0);
}

TEST_F(VarnoMCPThroughRouter, AnAddFromANamespacedSessionJoinsItsNamespace) {
  // The namespace given in the environment, or on the router's command line.
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> starts = {
      {{}, "work"}, {{"--namespace", "work"}, std::nullopt}};
  int round = 0;
  for (const auto& [arguments, space] : starts) {
    SCOPED_TRACE(round);
    const std::string name = "ns-echo-" + std::to_string(round++);
    StoreManager(store()).setNamespace("work", {"varno-management"}, std::nullopt);
    auto agent = router(arguments, space);
    EXPECT_EQ(answerText(manage(*agent, "varno_server_add",
                                AnyCodable{{"name", name}, {"command", VARNO_ROUTER_FAKE_CHILD}})),
              "added local server '" + name + "' \u2014 in namespace 'work' \u2014 " +
                  notStartedText(name));
    approveInVarno(name);
    EXPECT_EQ(answerText(manage(*agent, "varno_harvest", AnyCodable{{"name", name}})),
              "Harvested:\n- " + name + ": 4 tools");
    EXPECT_EQ(
        answerText(agent->callTool("execute_tool", AnyCodable{{"name", name + "__echo"},
                                                              {"arguments", {{"message", "hi"}}}})),
        "Echo: hi");
    const std::string found =
        answerText(agent->callTool("search_tools", AnyCodable{{"query", "echo message"}}));
    EXPECT_NE(found.find(name + "__echo"), std::string::npos) << found;
    EXPECT_EQ(agent->finish(), 0);
    const auto spaces = StoreManager(store()).listNamespaces();
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].servers, (std::vector<std::string>{"varno-management", name}));
  }
}

TEST_F(VarnoMCPThroughRouter, WhatOneSessionLearnsEverySessionIsTold) {
  ServerEntry locked = fakeChild();
  locked.env = std::map<std::string, std::string>{{"TOKEN", "${vault:MISSING_TOKEN}"}};
  StoreManager(store()).addServer("locked", locked);
  ServerEntry broken;
  broken.command = "varno-no-such-program";
  StoreManager(store()).addServer("broken", broken);
  // The user's own entry, reading a variable of the agents' environment.
  ServerEntry weather = fakeChild();
  weather.env =
      std::map<std::string, std::string>{{"WEATHER_TOKEN", "${env:VARNO_TEST_WEATHER_TOKEN}"}};
  StoreManager(store()).addServer("weather", weather);
  {
    auto first = router();
    for (const char* name : {"locked", "broken"}) {
      EXPECT_TRUE(
          first->callTool("use_server", AnyCodable{{"name", name}}, kAnswerWait).contains("error"));
    }
    // An agent's add of a server whose secret is missing starts nothing; once the user made it
    // theirs, its harvest is told which secret, and why the vault gave none: no Varno answers
    // here.
    EXPECT_EQ(answerText(manage(*first, "varno_server_add",
                                AnyCodable{{"name", "needs-secret"},
                                           {"command", VARNO_ROUTER_FAKE_CHILD},
                                           {"env", {{"API_TOKEN", "${vault:MISSING_TOKEN}"}}}})),
              "added local server 'needs-secret' \u2014 " + notStartedText("needs-secret"));
    approveInVarno("needs-secret");
    const AnyCodable harvested =
        manage(*first, "varno_harvest", AnyCodable{{"name", "needs-secret"}});
    EXPECT_NE(harvested.dump().find("MISSING_TOKEN (Varno is not running)"), std::string::npos)
        << harvested.dump();
    EXPECT_EQ(first->finish(kAnswerWait), 0);
  }

  auto next = router();
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"locked",
       "- **locked** [NEEDS_AUTH] (active, cold) \u2014 missing credential \u2014 Varno gave no "
       "MISSING_TOKEN (Varno is not running), then call use_server(\"locked\")"},
      {"needs-secret",
       "- **needs-secret** [NEEDS_AUTH] (active, cold) \u2014 missing credential \u2014 Varno "
       "gave no MISSING_TOKEN (Varno is not running), then call use_server(\"needs-secret\")"},
      {"weather",
       "- **weather** [FAILED] (active, cold) \u2014 reads VARNO_TEST_WEATHER_TOKEN from the "
       "environment the agents run in, and it is not set there \u2014 set it where the agent "
       "starts, or keep the value in the Vault instead (${vault:VARNO_TEST_WEATHER_TOKEN})"},
  };
  for (const auto& [name, expected] : lines) EXPECT_EQ(listedLine(*next, name), expected);
  const std::string broke = listedLine(*next, "broken");
  EXPECT_EQ(broke.rfind("- **broken** [FAILED] (active, cold) \u2014 connect/harvest failed: ", 0),
            0u)
      << broke;
  EXPECT_NE(broke.find("varno-no-such-program"), std::string::npos) << broke;

  // What the application reads.
  const auto learned = StoreManager(store()).readDiscoveryFailures();
  ASSERT_TRUE(learned.contains("locked"));
  EXPECT_EQ(learned.at("locked").state, DiscoveryState::needsAuth);
  EXPECT_EQ(learned.at("locked").missingSecrets, (std::vector<std::string>{"MISSING_TOKEN"}));
  EXPECT_EQ(learned.at("broken").state, DiscoveryState::failed);
  EXPECT_FALSE(learned.contains("weather")) << "another environment may well hold the variable";
  EXPECT_EQ(next->finish(kAnswerWait), 0);
}

}  // namespace
}  // namespace varno::testing
