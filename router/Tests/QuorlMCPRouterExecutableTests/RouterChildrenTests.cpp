#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "QuorlMCPOps/ChildHandshakeLimit.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "QuorlMCPStore/Ranking/SemanticIndexSimulator.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class RouterChildren : public RouterTestFixture {
 protected:
  void harvest(const std::string& name) {
    const auto results = Operations(storeManager()).harvest(name);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].error.value_or("");
  }

  std::vector<AnyCodable> callLog() const {
    std::vector<AnyCodable> lines;
    std::istringstream text(readText(store() / "logs" / "router.log"));
    for (std::string line; std::getline(text, line);) lines.push_back(parseJson(line));
    return lines;
  }

  // The search answer the router's index gives for the store's cached tools.
  std::string expectedSearch(const std::string& query, int limit) const {
    std::vector<IndexableTool> tools;
    for (const auto& record : storeManager().listIndexableTools()) {
      tools.emplace_back(record.serverName + "__" + record.name, record.description,
                         record.serverName, record.schemaJSON, 0);
    }
    SemanticIndexSimulator index;
    index.loadTools(std::move(tools));
    auto results = index.search(query, limit);
    std::erase_if(results, [](const SemanticSearchResult& result) { return result.score == 0; });
    return searchResultsText(results);
  }

  static std::vector<std::string> toolNames(const AnyCodable& listResponse) {
    std::vector<std::string> names;
    for (const AnyCodable& tool : field(field(listResponse, "result"), "tools"))
      names.push_back(field(tool, "name"));
    return names;
  }

  std::vector<pid_t> pidsIn(const std::filesystem::path& file) const {
    std::vector<pid_t> pids;
    std::istringstream text(readText(file));
    for (pid_t pid; text >> pid;) pids.push_back(pid);
    return pids;
  }
};

TEST_F(RouterChildren, ExecuteToolResultsCallLogAndUsage) {
  addFakeServer("fake");
  ServerEntry gone;
  gone.command = "varno-no-such-program";
  storeManager().addServer("gone", gone);
  harvest("fake");
  auto router = startRouter();

  const AnyCodable echo = router->callTool(
      "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "hi"}}}});
  EXPECT_EQ(
      field(echo, "result"),
      AnyCodable({{"content", {{{"type", "text"}, {"text", "Echo: hi"}}}}, {"isError", false}}));
  // A child result with isError true is an ordinary answer.
  const AnyCodable fail = router->callTool("execute_tool", AnyCodable{{"name", "fake__fail"}});
  EXPECT_EQ(field(field(fail, "result"), "isError"), true);
  EXPECT_EQ(field(element(field(field(fail, "result"), "content"), 0), "text"), "boom");
  // A failed call: -32603 with the error's own message.
  const auto [code, message] =
      errorOf(router->callTool("execute_tool", AnyCodable{{"name", "gone__tool"}}));
  EXPECT_EQ(code, -32603);
  EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message;
  EXPECT_EQ(router->finish(), 0);

  const std::string log = router->errorText();
  EXPECT_NE(log.find("[Router] Routing execution: fake__echo\n"), std::string::npos);
  EXPECT_NE(log.find("[Router] Error executing tool: " + message.substr(7) + "\n"),
            std::string::npos)
      << log;

  const auto lines = callLog();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(field(lines[0], "tool"), "fake__echo");
  EXPECT_EQ(field(lines[0], "status"), "ok");
  EXPECT_EQ(field(lines[1], "tool"), "fake__fail");
  EXPECT_EQ(field(lines[1], "status"), "error");
  EXPECT_FALSE(lines[1].contains("error"));
  EXPECT_EQ(field(lines[2], "tool"), "gone__tool");
  EXPECT_EQ(field(lines[2], "error"), message.substr(7));

  const auto usage = storeManager().readUsage();
  EXPECT_EQ(usage.at("fake__echo"), 1);
  EXPECT_EQ(usage.at("fake__fail"), 1);
}

// A child that refuses a call with a JSON-RPC error: the caller gets the child's own code and
// sentence, from a cold child and from a warm one alike, and the call log says error.
TEST_F(RouterChildren, AChildsRefusalReachesTheCallerWithItsCodeAndMessage) {
  addFakeServer("fake", {"--extra-tool", "refuse"});
  harvest("fake");
  auto router = startRouter();
  const std::string sentence = "no server named 'no-such'; varno_servers_list shows the servers";
  for (const char* child : {"cold", "warm"}) {
    SCOPED_TRACE(child);
    const AnyCodable refused = router->callTool(
        "execute_tool", AnyCodable{{"name", "fake__refuse"},
                                   {"arguments", {{"code", -32602}, {"message", sentence}}}});
    EXPECT_EQ(errorOf(refused), std::make_pair(std::int64_t{-32602}, sentence)) << refused.dump();
  }
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(router->errorText().find(
                "[Router] Error executing tool: MCP request failed [-32602]: " + sentence + "\n"),
            std::string::npos)
      << router->errorText();
  const auto lines = callLog();
  ASSERT_EQ(lines.size(), 2u);
  for (const AnyCodable& line : lines) {
    EXPECT_EQ(field(line, "tool"), "fake__refuse");
    EXPECT_EQ(field(line, "status"), "error");
    EXPECT_EQ(field(line, "error"), "MCP request failed [-32602]: " + sentence);
  }
}

// A tool the user switched off is refused by name, under its own name or the one an override
// gives it, whether its child is cold or warm, and also when it was switched off meanwhile.
TEST_F(RouterChildren, ToolsSwitchedOffByAnOverrideAreRefused) {
  addFakeServer("fake");
  harvest("fake");
  storeManager().setToolOverride("fake", "echo", ToolOverride{false, std::nullopt, std::nullopt});
  storeManager().setToolOverride("fake", "pid", ToolOverride{false, "whoami", std::nullopt});
  storeManager().setToolOverride("fake", "slow", ToolOverride{std::nullopt, "nap", std::nullopt});
  auto router = startRouter();
  auto refused = [&](const std::string& tool) {
    return errorOf(router->callTool("execute_tool", AnyCodable{{"name", tool}}));
  };
  auto switchedOff = [](const std::string& tool) {
    return std::make_pair(std::int64_t{-32602},
                          "Tool \"" + tool + "\" is disabled via tool overrides");
  };
  for (const char* tool : {"fake__echo", "fake__pid", "fake__whoami"}) {
    EXPECT_EQ(refused(tool), switchedOff(tool)) << "cold: " << tool;
  }
  EXPECT_EQ(resultText(router->callTool(
                "execute_tool", AnyCodable{{"name", "fake__nap"}, {"arguments", {{"ms", 0}}}})),
            "Slept 0 ms");
  for (const char* tool : {"fake__echo", "fake__pid", "fake__whoami"}) {
    EXPECT_EQ(refused(tool), switchedOff(tool)) << "warm: " << tool;
  }
  storeManager().setToolOverride("fake", "fail", ToolOverride{false, std::nullopt, std::nullopt});
  EXPECT_EQ(refused("fake__fail"), switchedOff("fake__fail"));
  EXPECT_EQ(router->finish(), 0);
  const auto lines = callLog();
  ASSERT_EQ(lines.size(), 1u) << "refused calls reach no child and leave no line";
  EXPECT_EQ(field(lines[0], "tool"), "fake__nap");
}

// A server that offers only the tools its allow-list names lists, finds and runs no other one:
// neither a tool cached before the list was set nor one its first harvest learns once the user
// switches it on (an import switched it off while its tools were unknown).
TEST_F(RouterChildren, AnAllowListedServerOffersNoOtherTool) {
  ServerEntry allowList;
  allowList.command = fakeChild();
  allowList.enabledToolsOnly = true;
  allowList.tools =
      std::map<std::string, ToolOverride>{{"echo", ToolOverride{true, std::nullopt, std::nullopt}}};
  addFakeServer("early");
  harvest("early");  // cached while the server still offered every tool
  storeManager().addServer("early", allowList);
  ServerEntry waiting = allowList;
  waiting.disabled = true;
  waiting.disabledUntilToolsKnown = true;
  storeManager().addServer("late", waiting);
  auto router = startRouter();

  EXPECT_EQ(resultText(router->callTool("list_servers")).find("**late**"), std::string::npos);
  storeManager().toggleServer("late", true);
  ASSERT_TRUE(eventually([&] {
    return resultText(router->callTool("list_servers")).find("**late**") != std::string::npos;
  }));
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "late"}})),
            "Server \"late\" is now active and warm. Its tools (1):\n- late__echo");

  const std::string listing = resultText(router->callTool("list_servers"));
  for (const char* server : {"early", "late"}) {
    EXPECT_NE(listing.find("- **" + std::string(server) + "** [AVAILABLE]"), std::string::npos);
    EXPECT_NE(listing.find("\u2014 1 tool \u2014 " + fakeChild()), std::string::npos) << listing;
  }
  const std::string found = resultText(
      router->callTool("search_tools", AnyCodable{{"query", "process id error result wait"}}));
  for (const char* tool : {"__pid", "__fail", "__slow"}) {
    EXPECT_EQ(found.find(tool), std::string::npos) << found;
  }
  for (const char* server : {"early", "late"}) {
    const std::string name = server;
    EXPECT_EQ(resultText(router->callTool(
                  "execute_tool", AnyCodable{{"name", name + "__echo"},
                                             {"arguments", AnyCodable{{"message", name}}}})),
              "Echo: " + name);
    EXPECT_EQ(errorOf(router->callTool("execute_tool", AnyCodable{{"name", name + "__pid"}})),
              std::make_pair(std::int64_t{-32602},
                             "Tool \"" + name + "__pid\" is disabled via tool overrides"));
  }
  EXPECT_EQ(router->finish(), 0);
  const auto lines = callLog();
  ASSERT_EQ(lines.size(), 2u) << "refused calls reach no child";
  EXPECT_EQ(field(lines[0], "tool"), "early__echo");
  EXPECT_EQ(field(lines[1], "tool"), "late__echo");
}

// Every row of the failure table, through the program.
TEST_F(RouterChildren, FailureTable) {
  ServerEntry off;
  off.command = "true";
  off.disabled = true;
  storeManager().addServer("off", off);
  auto router = startRouter();
  struct Row {
    std::string tool;
    std::optional<AnyCodable> arguments;
    std::int64_t code;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"search_tools", std::nullopt, -32602, "Missing query parameter"},
      {"search_skills", AnyCodable{{"query", 3}}, -32602, "Missing query parameter"},
      {"execute_tool", AnyCodable{{"arguments", AnyCodable::object()}}, -32602,
       "Missing target tool name"},
      {"use_server", std::nullopt, -32602, "Missing server name"},
      {"release_server", AnyCodable{{"name", false}}, -32602, "Missing server name"},
      {"read_skill", std::nullopt, -32602, "Missing skill slug"},
      {"read_skill", AnyCodable{{"slug", "nope"}}, 404,
       "Skill \"nope\" not found. Use list_skills or search_skills to find a valid slug."},
      {"read_rules", AnyCodable{{"filename", "nope.md"}}, 404,
       "Rule \"nope.md\" not found. Use list_rules to find a valid filename."},
      {"vault_inject", AnyCodable{{"command", ""}}, -32602, "Missing required 'command' parameter"},
      {"no_such_tool", std::nullopt, -32601, "Method not found: no_such_tool"},
      {"Search_tools", std::nullopt, -32601, "Method not found: Search_tools"},
      // Nothing to connect to: the caller named no tool it can reach.
      {"execute_tool", AnyCodable{{"name", "nosuch__tool"}}, -32602,
       "Server \"nosuch\" is not eligible (disabled or unknown). Use search_tools to find a tool "
       "you can call."},
      {"execute_tool", AnyCodable{{"name", "off__tool"}}, -32602,
       "Server \"off\" is not eligible (disabled or unknown). Use search_tools to find a tool you "
       "can call."},
      {"execute_tool", AnyCodable{{"name", "plain"}}, -32602,
       "Invalid prefixed tool name \"plain\" (expected '<server>__<tool>'). Use search_tools to "
       "find a tool's full name."},
      {"use_server", AnyCodable{{"name", "x"}}, -32602,
       "Server \"x\" is not eligible (disabled or unknown). Use list_servers to see the servers "
       "you can use."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(errorOf(router->callTool(row.tool, row.arguments)),
              std::make_pair(row.code, row.message))
        << row.tool;
  }
  // A name that is not a string.
  EXPECT_EQ(errorOf(router->request("tools/call", AnyCodable{{"name", 5}})),
            std::make_pair(std::int64_t{-32602}, std::string("Missing tool name")));
  EXPECT_EQ(errorOf(router->request("tools/call")),
            std::make_pair(std::int64_t{-32602}, std::string("Missing tool name")));
  EXPECT_EQ(router->finish(), 0);
  EXPECT_TRUE(callLog().empty()) << "refused calls leave no call-log line";
}

// A first call to a server whose program cannot start, or that ends before it has answered
// initialize, fails with why (env's word for a program it cannot find, else the exit status and
// the last line of standard error), the listing shows that failure, and the router goes on
// serving the other servers.
TEST_F(RouterChildren, AChildThatCannotStartOrDiesStartingFailsOnlyItsCall) {
  const std::filesystem::path notExecutable = root() / "not-executable";
  writeText(notExecutable, "#!/bin/sh\n");
  struct Row {
    std::string server;
    std::string command;
    std::vector<std::string> args;
    std::string logLine;  // empty: none expected
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"missing",
       "varno-no-such-program",
       {},
       "[missing stderr] /usr/bin/env: \u2018varno-no-such-program\u2019: No such file or "
       "directory",
       "`varno-no-such-program` was not found on PATH"},
      {"notexecutable",
       notExecutable.string(),
       {},
       "[notexecutable stderr] /usr/bin/env: \u2018" + notExecutable.string() +
           "\u2019: Permission denied",
       "it exited with status 126: /usr/bin/env: \u2018" + notExecutable.string() +
           "\u2019: Permission denied"},
      {"exits", "/bin/sh", {"-c", "exit 3"}, "", "it exited with status 3"},
      {"diesreading",
       "/bin/sh",
       {"-c", "read line; echo 'cannot open config' >&2; exit 1"},
       "[diesreading stderr] cannot open config",
       "it exited with status 1: cannot open config"},
      // Its output closed before it ends, as env's is when it finds no program: the end and its
      // last line still come, however late a busy machine lets the child get to them.
      {"closesfirst",
       "/bin/sh",
       {"-c", "exec >&-; sleep 0.5; echo 'closing up' >&2; exit 4"},
       "[closesfirst stderr] closing up",
       "it exited with status 4: closing up"},
  };
  for (const Row& row : rows) {
    ServerEntry entry;
    entry.command = row.command;
    entry.args = row.args;
    storeManager().addServer(row.server, entry);
  }
  addFakeServer("fake");
  auto router = startRouter();
  for (const Row& row : rows) {
    EXPECT_EQ(
        errorOf(router->callTool("execute_tool", AnyCodable{{"name", row.server + "__tool"},
                                                            {"arguments", AnyCodable::object()}})),
        std::make_pair(std::int64_t{-32603}, "Error: MCP Subprocess is not running: " + row.reason))
        << row.server;
    if (!row.logLine.empty()) {
      EXPECT_TRUE(router->waitForErrorText(row.logLine + "\n"));
    }
    EXPECT_EQ(resultText(router->callTool(
                  "execute_tool", AnyCodable{{"name", "fake__echo"},
                                             {"arguments", AnyCodable{{"message", row.server}}}})),
              "Echo: " + row.server);
  }
  const std::string listing = resultText(router->callTool("list_servers"));
  EXPECT_NE(listing.find("- **missing** [FAILED] (active, cold) \u2014 connect/harvest failed: "
                         "MCP Subprocess is not running: `varno-no-such-program` was not found "
                         "on PATH\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterChildren, SearchListingUseAndRelease) {
  addFakeServer("fake");
  addFakeServer("empty", {"--no-tools"});
  addFakeServer("off");
  storeManager().toggleServer("off", false);
  harvest("fake");
  auto router = startRouter();

  // Search: the ranked blocks, with confidences and reasons.
  const std::string found =
      resultText(router->callTool("search_tools", AnyCodable{{"query", "echo message text"}}));
  EXPECT_EQ(found, expectedSearch("echo message text", 5));
  EXPECT_EQ(found.rfind("Here are the top tools matching your query:\n\n### Tool: `fake__echo`\n"
                        "* **Server**: fake\n* **Confidence**: ",
                        0),
            0u)
      << found;
  EXPECT_EQ(
      resultText(router->callTool("search_tools", AnyCodable{{"query", "echo"}, {"limit", "3"}})),
      expectedSearch("echo", 5));
  EXPECT_EQ(
      resultText(router->callTool("search_tools", AnyCodable{{"query", "echo"}, {"limit", 2.5}})),
      expectedSearch("echo", 5));
  EXPECT_EQ(
      resultText(router->callTool("search_tools", AnyCodable{{"query", "echo"}, {"limit", 1}})),
      expectedSearch("echo", 1));

  // No match: the note names the servers whose tools cannot be searched yet.
  const std::string lineFake =
      "- **fake** [AVAILABLE] (active, cold) \u2014 4 tools \u2014 " + fakeChild();
  const std::string lineEmpty =
      "- **empty** [NEEDS_ACTIVATION] (active, cold) \u2014 not warmed yet \u2014 call "
      "use_server(\"empty\") to activate";
  const std::string noMatch =
      "No matching tools found for your query. Try different keywords, or list_servers / "
      "use_server to pull in a toolset.\n\nNote: these servers have tools that are NOT yet "
      "searchable in their current state:\n" +
      lineEmpty;
  // Nothing asked for, and a query that shares nothing with any tool: the index would fill the
  // list with tools of score 0, which are no match.
  for (const AnyCodable& arguments :
       {AnyCodable{{"query", "x"}, {"limit", 0}}, AnyCodable{{"query", "zebra quokka"}},
        AnyCodable{{"query", "zebra quokka"}, {"limit", 50}}}) {
    EXPECT_EQ(resultText(router->callTool("search_tools", arguments)), noMatch) << arguments.dump();
  }

  const std::string legend =
      "\n\nState legend: AVAILABLE (tools ready) \u00b7 NEEDS_ACTIVATION (run use_server to "
      "warm) \u00b7 NEEDS_AUTH (missing credential) \u00b7 FAILED (connect/harvest error) \u00b7 "
      "EMPTY_BY_DESIGN (connected, exposes no tools).";
  EXPECT_EQ(resultText(router->callTool("list_servers")),
            "Child MCP servers:\n\n" + lineEmpty + "\n" + lineFake + legend);

  // use_server harvests a server without cached tools and warms it.
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "empty"}})),
            "Server \"empty\" is now active and warm. Its tools (0):\n(none)");
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "fake"}})),
            "Server \"fake\" is now active and warm. Its tools (4):\n- fake__echo\n- fake__fail\n"
            "- fake__pid\n- fake__slow");
  const std::string listed = resultText(router->callTool("list_servers"));
  EXPECT_NE(listed.find("- **fake** [AVAILABLE] (active, warm)"), std::string::npos) << listed;
  EXPECT_NE(listed.find("- **empty** [EMPTY_BY_DESIGN] (active, warm) \u2014 connected but "
                        "exposes no tools"),
            std::string::npos)
      << listed;

  // Release: out of search and execute until used again.
  EXPECT_EQ(resultText(router->callTool("release_server", AnyCodable{{"name", "fake"}})),
            "Server \"fake\" released \u2014 reaped and dropped from this session's "
            "search/execute.");
  // A name the session does not hold (no server, or one released already) is no release.
  for (const char* name : {"nobody", "fake"}) {
    EXPECT_EQ(errorOf(router->callTool("release_server", AnyCodable{{"name", name}})),
              std::make_pair(std::int64_t{-32602},
                             "Server \"" + std::string(name) +
                                 "\" was not released: it is not active in this session. Use "
                                 "list_servers to see the servers and which are active."));
  }
  EXPECT_NE(resultText(router->callTool("list_servers"))
                .find("- **fake** [AVAILABLE] "
                      "(released, cold)"),
            std::string::npos);
  EXPECT_EQ(resultText(router->callTool("search_tools", AnyCodable{{"query", "echo"}}))
                .find("fake__echo"),
            std::string::npos);
  EXPECT_EQ(errorOf(router->callTool("execute_tool", AnyCodable{{"name", "fake__echo"}})).first,
            -32603);
  router->callTool("use_server", AnyCodable{{"name", "fake"}});
  EXPECT_EQ(resultText(router->callTool(
                "execute_tool",
                AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "back"}}}})),
            "Echo: back");
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterChildren, DirectToolsAreListedAndCalled) {
  addFakeServer("direct", {}, true);  // nothing cached: harvested at start-up
  addFakeServer("routed");
  harvest("routed");
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText(
      "[Orchestrator] Direct server \"direct\" has no cached schema. Harvesting..."));

  const AnyCodable list = router->request("tools/list");
  std::vector<std::string> expected;
  for (const ClientTool& tool : routerTools()) expected.push_back(tool.name);
  for (const char* name : {"direct__echo", "direct__fail", "direct__pid", "direct__slow"}) {
    expected.push_back(name);
  }
  EXPECT_EQ(toolNames(list), expected);
  const AnyCodable& echoTool = element(field(field(list, "result"), "tools"), 11);
  EXPECT_EQ(field(echoTool, "description"), "Echo back the given message text");
  EXPECT_EQ(field(field(field(field(echoTool, "inputSchema"), "properties"), "message"), "type"),
            "string");

  EXPECT_EQ(resultText(router->callTool("direct__echo", AnyCodable{{"message", "d"}})), "Echo: d");
  // Without an arguments object the child gets none.
  EXPECT_EQ(resultText(router->request(
                "tools/call", AnyCodable{{"name", "direct__echo"}, {"arguments", "text"}})),
            "Echo: ");
  EXPECT_EQ(errorOf(router->callTool("routed__echo")),
            std::make_pair(std::int64_t{-32601}, std::string("Method not found: routed__echo")));
  EXPECT_EQ(router->finish(), 0);
  EXPECT_NE(router->errorText().find("[Router] Routing direct tool call: direct__echo\n"),
            std::string::npos);
  const auto lines = callLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(field(lines[0], "tool"), "direct__echo");
}

// A server whose name holds "__" (an onboarding, a pack, a pull or a restore brings such names
// in) is reached by each of its tools, whether the catalogue holds them or not, cold or warm,
// routed or direct, and a server named by the first part of its name beside it changes nothing.
TEST_F(RouterChildren, ToolsOfAServerWhoseNameHoldsTheSeparatorAreCalled) {
  const std::vector<std::string> names = {"team", "team__notes", "team__fresh", "team__docs"};
  for (const std::string& name : names) {
    addFakeServer(name, {"--pid-file", (root() / (name + ".pid")).string()},
                  name == "team__docs" ? std::optional(true) : std::nullopt);
  }
  harvest("team");
  harvest("team__notes");  // catalogued; team__fresh is not
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("Central MCP router is running"));

  const auto calledPid = [&](const std::string& server) {
    const std::string pidFile = (root() / (server + ".pid")).string();
    const std::vector<pid_t> pids = pidsIn(pidFile);
    return pids.empty() ? pid_t{-1} : pids.back();
  };
  for (const std::string server : {"team__notes", "team__fresh", "team"}) {
    for (const char* state : {"cold", "warm"}) {
      SCOPED_TRACE(server + " " + state);
      const AnyCodable answer =
          router->callTool("execute_tool", AnyCodable{{"name", server + "__pid"}});
      EXPECT_EQ(resultText(answer), std::to_string(calledPid(server))) << answer.dump();
    }
  }
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "team__fresh"}})),
            "Server \"team__fresh\" is now active and warm. Its tools (4):\n- team__fresh__echo\n"
            "- team__fresh__fail\n- team__fresh__pid\n- team__fresh__slow");
  const std::vector<std::string> listed = toolNames(router->request("tools/list"));
  EXPECT_NE(std::find(listed.begin(), listed.end(), "team__docs__pid"), listed.end());
  const std::string direct = resultText(router->callTool("team__docs__pid"));
  EXPECT_EQ(direct, std::to_string(calledPid("team__docs")));
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterChildren, ReloadNotifiesOncePerChangeAndShowsNewDirectTools) {
  addFakeServer("fake");
  harvest("fake");
  auto router = startRouter();
  ASSERT_TRUE(router->waitForErrorText("Central MCP router is running"));
  std::this_thread::sleep_for(50ms);

  // Unrelated files of the folder: no notification.
  storeManager().recordToolUse("fake__echo", 1);
  writeText(store() / "other.json", "{}");
  EXPECT_FALSE(router->waitForNotification("notifications/tools/list_changed", 1500ms));

  // A new direct server: harvested on reload, then listed.
  addFakeServer("later", {"--extra-tool", "wave"}, true);
  ASSERT_TRUE(router->waitForNotification("notifications/tools/list_changed"));
  EXPECT_TRUE(
      router->waitForErrorText("[Watcher] Store change detected: rebuilding exposed "
                               "surface...\n"));
  const auto names = toolNames(router->request("tools/list"));
  EXPECT_NE(std::find(names.begin(), names.end(), "later__wave"), names.end());
  EXPECT_FALSE(router->waitForNotification("notifications/tools/list_changed", 1500ms))
      << "one notification per change";

  // Two changes reported apart: two notifications.
  storeManager().toggleServer("fake", false);
  ASSERT_TRUE(router->waitForNotification("notifications/tools/list_changed"));
  std::this_thread::sleep_for(100ms);
  storeManager().toggleServer("fake", true);
  ASSERT_TRUE(router->waitForNotification("notifications/tools/list_changed"));
  EXPECT_FALSE(router->waitForNotification("notifications/tools/list_changed", 1500ms));
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(router->countInErrors("[Watcher] Configuration change detected for "
                                  "router_config.json"),
            3u);
}

TEST_F(RouterChildren, IdleChildrenAreReaped) {
  const auto pids = root() / "pids";
  addFakeServer("fake", {"--pid-file", pids.string()});
  harvest("fake");
  std::filesystem::remove(pids);
  auto router = startRouter({"--idle", "300"});
  EXPECT_EQ(resultText(router->callTool("execute_tool", AnyCodable{{"name", "fake__echo"}})),
            "Echo: ");
  ASSERT_TRUE(
      router->waitForErrorText("[Orchestrator] Reaping child server: fake due to idle timeout\n"));
  const auto started = pidsIn(pids);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(eventually([&] { return processGone(started[0]); }));
  EXPECT_EQ(router->finish(), 0);
}

// Requests run at the same time and are answered as they finish.
TEST_F(RouterChildren, ConcurrentRequestsAnswerInTheOrderTheyFinish) {
  addFakeServer("fake");
  harvest("fake");
  auto router = startRouter();
  router->callTool("use_server", AnyCodable{{"name", "fake"}});
  const auto slow = router->sendCall(
      "execute_tool", AnyCodable{{"name", "fake__slow"}, {"arguments", {{"ms", 1500}}}});
  const auto fast = router->sendCall(
      "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "f"}}}});
  const auto rules = router->sendCall("list_rules");
  EXPECT_EQ(resultText(router->waitForResponse(fast)), "Echo: f");
  EXPECT_EQ(resultText(router->waitForResponse(rules)), "No active rules are in effect.");
  EXPECT_EQ(resultText(router->waitForResponse(slow)), "Slept 1500 ms");

  std::vector<std::int64_t> order;
  for (const std::string& line : router->allOutputLines()) {
    const AnyCodable message = parseJson(line);
    if (message.contains("id")) order.push_back(field(message, "id"));
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), slow);
  EXPECT_EQ(router->finish(), 0);
}

// At end of input, requests in hand are answered first; then warm children are stopped and
// reaped before the router exits.
TEST_F(RouterChildren, EndOfInputAnswersRequestsInHandAndReapsChildren) {
  const auto pids = root() / "pids";
  addFakeServer("fake", {"--pid-file", pids.string()});
  addFakeServer("other", {"--pid-file", pids.string()});
  harvest("fake");
  harvest("other");
  std::filesystem::remove(pids);
  auto router = startRouter();
  router->callTool("use_server", AnyCodable{{"name", "other"}});
  const auto slow = router->sendCall(
      "execute_tool", AnyCodable{{"name", "fake__slow"}, {"arguments", {{"ms", 1000}}}});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(resultText(router->waitForResponse(slow, 1s)), "Slept 1000 ms");

  const auto started = pidsIn(pids);
  ASSERT_EQ(started.size(), 2u);
  for (pid_t pid : started) EXPECT_TRUE(processGone(pid)) << pid << " outlived the router";
}

TEST_F(RouterChildren, SignalStopsWarmChildren) {
  const auto pids = root() / "pids";
  addFakeServer("fake", {"--pid-file", pids.string()});
  harvest("fake");
  std::filesystem::remove(pids);
  auto router = startRouter();
  router->callTool("use_server", AnyCodable{{"name", "fake"}});
  router->signal(SIGTERM);
  EXPECT_EQ(router->waitForExit(), 0);
  const auto started = pidsIn(pids);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(processGone(started[0]));
}

// A router killed outright takes down what its children and its injected commands started, not
// only the children themselves.
TEST_F(RouterChildren, AKilledRouterLeavesNothingItStartedBehind) {
  const auto pids = root() / "pids";
  const auto grandchildren = root() / "grandchildren";
  const auto background = root() / "background";
  addFakeServer("fake",
                {"--pid-file", pids.string(), "--grandchild-pid-file", grandchildren.string()});
  harvest("fake");
  std::filesystem::remove(pids);
  std::filesystem::remove(grandchildren);
  // vault_inject runs only a command that uses the vault.
  FakeVaultBroker broker(store() / "vault-broker.sock", [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"used"})");
  });
  auto router = startRouter();
  router->callTool("use_server", AnyCodable{{"name", "fake"}});
  router->sendCall("vault_inject", AnyCodable{{"command", "sleep 300 & echo $! > " +
                                                              background.string() + "; wait"},
                                              {"env_vars", {{"USED", "${vault:USED}"}}}});
  ASSERT_TRUE(eventually([&] { return pidsIn(background).size() == 1; }));

  router->signal(SIGKILL);
  router->waitForExit();
  std::vector<pid_t> started = pidsIn(pids);
  for (const auto& file : {grandchildren, background}) {
    for (pid_t pid : pidsIn(file)) started.push_back(pid);
  }
  ASSERT_EQ(started.size(), 3u);
  for (pid_t pid : started) {
    EXPECT_TRUE(eventually([&] { return processEnded(pid); })) << pid << " outlived the router";
  }
}

// The router's memory stays its own once it starts children and the reaper of their groups:
// nothing maps its pages copy-on-write, so no page is copied when the router next writes it (a
// rebuild of a catalogue of thousands of tools writes megabytes of them).
TEST_F(RouterChildren, NothingItStartsSharesTheRoutersMemory) {
  addFakeServer("fake");
  harvest("fake");
  std::vector<ToolDefinition> tools;
  for (int tool = 0; tool < 100; ++tool) {
    tools.push_back(ToolDefinition{"tool" + std::to_string(tool), "A cached tool", std::nullopt});
  }
  for (int server = 0; server < 20; ++server) {
    const std::string name = "cached" + std::to_string(server);
    addFakeServer(name);
    storeManager().writeToolSchemas(name, tools);
  }
  auto router = startRouter();
  // A child runs, so its group is watched: the reaper has started.
  EXPECT_EQ(
      resultText(router->callTool(
          "execute_tool", AnyCodable{{"name", "fake__echo"}, {"arguments", {{"message", "hi"}}}})),
      "Echo: hi");
  // A fork would leave megabytes shared (the whole heap, the catalogue); a page the kernel counts
  // as shared for a moment (one being moved) is no such sharing.
  const long long shared = sharedAnonymousKiB(router->pid());
  EXPECT_GE(shared, 0);
  EXPECT_LT(shared, 256);
  EXPECT_EQ(router->finish(), 0);
}

TEST_F(RouterChildren, EndOfInputStopsInjectedCommandsAndWhatTheyStarted) {
  const auto background = root() / "background";
  // vault_inject runs only a command that uses the vault.
  FakeVaultBroker broker(store() / "vault-broker.sock", [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"used"})");
  });
  auto router = startRouter();
  router->sendCall("vault_inject", AnyCodable{{"command", "sleep 300 & echo $! > " +
                                                              background.string() + "; wait"},
                                              {"env_vars", {{"USED", "${vault:USED}"}}}});
  ASSERT_TRUE(eventually([&] { return pidsIn(background).size() == 1; }));
  EXPECT_EQ(router->finish(std::chrono::seconds(30)), 0);
  const pid_t sleeper = pidsIn(background).at(0);
  EXPECT_TRUE(eventually([&] { return processEnded(sleeper); })) << "the command's job lived on";
}

TEST_F(RouterChildren, ServerEverything) {
  if (!havePeers()) GTEST_SKIP() << "test peers are not installed";
  addEverythingServer("everything");
  auto router = startRouter();
  // node loads the server's modules slowly on a busy machine: the first start may take as long
  // as the router allows a child's handshake, and the test waits longer than that.
  const auto start = kChildHandshakeLimit + std::chrono::minutes(1);
  EXPECT_EQ(resultText(router->callTool("use_server", AnyCodable{{"name", "everything"}}, start))
                .rfind("Server \"everything\" is now active and warm. Its tools (", 0),
            0u);
  const std::string found =
      resultText(router->callTool("search_tools", AnyCodable{{"query", "add two numbers sum"}}));
  EXPECT_NE(found.find("### Tool: `everything__get-sum`"), std::string::npos) << found;
  EXPECT_EQ(
      resultText(router->callTool("execute_tool", AnyCodable{{"name", "everything__get-sum"},
                                                             {"arguments", {{"a", 2}, {"b", 3}}}})),
      "The sum of 2 and 3 is 5.");
  EXPECT_EQ(
      resultText(router->callTool("execute_tool", AnyCodable{{"name", "everything__echo"},
                                                             {"arguments", {{"message", "hi"}}}})),
      "Echo: hi");
  const AnyCodable wrong = router->callTool(
      "execute_tool", AnyCodable{{"name", "everything__get-sum"}, {"arguments", {{"a", "x"}}}});
  EXPECT_EQ(field(field(wrong, "result"), "isError"), true);
  EXPECT_EQ(router->finish(), 0);
  EXPECT_EQ(storeManager().readUsage().at("everything__get-sum"), 2);
}

}  // namespace
}  // namespace varno::testing
