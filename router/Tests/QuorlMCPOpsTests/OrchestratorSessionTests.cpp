// The catalogue, the session's active set, the index, direct tools and the listing.
#include <gtest/gtest.h>

#include <algorithm>

#include "OrchestratorTestSupport.hpp"
#include "QuorlMCP/Client/MCPError.hpp"

namespace varno {
namespace {

using testing::OrchestratorTest;
using testing::StderrCapture;
using Names = std::set<std::string>;

// Checks what a session offers on top of the store: which servers are active, which tools are
// catalogued and searchable, which are exposed directly, and what the listing says of each server.
// Tests write servers and usually cached tools into `store_`, then call `loadFromStore`; later
// store changes are brought into the catalogue and the active set by `rebuild`. `releaseServer`
// acts on the session at once and leaves the store entry in place. Cached tools let many of the
// checks run without starting a child.
TEST_F(OrchestratorTest, ReleasedServersStayReleasedAcrossRebuildsWhileNewOnesJoin) {
  for (const char* name : {"A", "B"}) {
    // The command is never run in this test. The cached tools alone put the server into the
    // catalogue and the index.
    store_.addServer(name, local("true"));
    cacheTools(name, {"tool"});
  }
  orchestrator_->loadFromStore(store_);
  EXPECT_EQ(orchestrator_->activeSet(), (Names{"A", "B"}));

  StderrCapture stderrCapture;
  orchestrator_->releaseServer("B");
  EXPECT_EQ(stderrCapture.text(), "");  // a cold server has nothing to reap
  EXPECT_EQ(searchNames("tool"), (std::vector<std::string>{"A__tool"}));

  store_.addServer("C", local("true"));
  cacheTools("C", {"tool"});
  orchestrator_->rebuild(store_);
  EXPECT_EQ(orchestrator_->activeSet(), (Names{"A", "C"}));
  EXPECT_EQ(orchestrator_->listServers(store_).size(), 3u);  // B is still listed, as released
  // The listing is sorted by name, so with A, B and C stored, index 1 is B.
  EXPECT_FALSE(orchestrator_->listServers(store_)[1].active);

  // Disabled, then enabled again: back in the session even though it had been released.
  store_.toggleServer("B", false);
  orchestrator_->rebuild(store_);
  // B was already out of the set, so this looks the same as before the toggle. What matters is
  // that the rebuild saw B disabled, which clears its release and lets it rejoin below.
  EXPECT_EQ(orchestrator_->activeSet(), (Names{"A", "C"}));
  store_.toggleServer("B", true);
  orchestrator_->rebuild(store_);
  EXPECT_EQ(orchestrator_->activeSet(), (Names{"A", "B", "C"}));

  store_.removeServer("A");
  orchestrator_->rebuild(store_);
  EXPECT_EQ(orchestrator_->activeSet(), (Names{"B", "C"}));
  std::vector<std::string> found = searchNames("tool");
  // Sorted here because the order in which search ranks equally named tools is not part of this
  // check.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"B__tool", "C__tool"}));
}

TEST_F(OrchestratorTest, CallsNeedAnEligibleServerThatIsActiveInTheSession) {
  store_.addServer("s", local("true"));
  store_.addServer("ridododa-rud-eredoz", local("true"));
  // Gives the router's own entry a tool, so that finding nothing below comes from the entry being
  // left out and not from a lack of tools.
  cacheTools("ridododa-rud-eredoz", {"own"});
  orchestrator_->loadFromStore(store_);

  // The router's own entry is never listed, indexed or called.
  EXPECT_EQ(orchestrator_->listServers(store_).size(), 1u);
  EXPECT_TRUE(searchNames("own").empty());
  EXPECT_EQ(errorOf([&] { callText("ridododa-rud-eredoz__own"); }),
            "Server \"ridododa-rud-eredoz\" is not eligible (disabled or unknown). Use "
            "search_tools to find a tool you can call.");

  // The name has no "__", so it cannot be split into a server and a tool, and it is refused for
  // its form before any server is considered.
  EXPECT_EQ(errorOf([&] { callText("plain"); }),
            "Invalid prefixed tool name \"plain\" (expected '<server>__<tool>'). Use "
            "search_tools to find a tool's full name.");
  // A released server is still eligible, so the refusal changes: it says the server is not active
  // and points to use_server, where an ineligible one points to search_tools.
  orchestrator_->releaseServer("s");
  EXPECT_EQ(errorOf([&] { callText("s__t"); }),
            "MCP connection failed: Server \"s\" is not active in this session (use use_server "
            "to enable it)");
  // The same ineligibility gets other advice here, since someone choosing a server needs
  // list_servers and not a tool search.
  EXPECT_EQ(errorOf([&] { orchestrator_->useServer("nope", store_); }),
            "Server \"nope\" is not eligible (disabled or unknown). Use list_servers to see the "
            "servers you can use.");

  // With a namespace, the refusal names it; an unknown namespace makes nothing eligible.
  auto scoped = make(std::string("ghost"));
  scoped->loadFromStore(store_);
  EXPECT_TRUE(scoped->listServers(store_).empty());
  EXPECT_EQ(errorOf([&] { scoped->callTool("s__t", std::nullopt, store_); }),
            "Server \"s\" is not eligible (disabled or not in namespace \"ghost\"). Use "
            "search_tools to find a tool you can call.");
}

TEST_F(OrchestratorTest, ListingDescribesToolCountEndpointAndDiscoveryState) {
  store_.addServer("one", local("npx", {"-y", "pkg"}));
  cacheTools("one", {"only"});
  ServerEntry remote;
  remote.url = "https://example.com/mcp";
  store_.addServer("remote", remote);
  cacheTools("remote", {"a", "b", "c"});
  store_.addServer("cold", local("true"));
  store_.addServer("empty", testing::fakeChild({"--tools", ""}));
  store_.addServer("broken", local("varno-no-such-program-anywhere"));
  orchestrator_->loadFromStore(store_);

  // This and the next line must come before the listing is read, because the states of "empty" and
  // "broken" depend on what these attempts found.
  EXPECT_EQ(orchestrator_->useServer("empty", store_), std::vector<std::string>{});
  EXPECT_ANY_THROW(orchestrator_->useServer("broken", store_));

  const auto lines = orchestrator_->listServers(store_);
  // Checked before the map is used, because `operator[]` on a missing name would quietly insert a
  // default entry.
  ASSERT_EQ(lines.size(), 5u);
  std::map<std::string, ServerListInfo> byName;
  for (const auto& line : lines) byName.emplace(line.name, line);
  EXPECT_EQ(lines[0].name, "broken");  // sorted by name

  // The description joins the tool count to the endpoint: the command with its arguments for a
  // local server, the URL for a remote one. One tool gives "1 tool", while three or none give "3
  // tools" and "0 tools".
  EXPECT_EQ(byName["one"].description, "1 tool \u2014 npx -y pkg");
  EXPECT_EQ(byName["one"].state, DiscoveryState::available);
  EXPECT_EQ(byName["remote"].description, "3 tools \u2014 https://example.com/mcp");
  EXPECT_EQ(byName["remote"].toolCount, 3);
  EXPECT_EQ(byName["cold"].description, "0 tools \u2014 true");
  EXPECT_EQ(byName["cold"].state, DiscoveryState::needsActivation);
  EXPECT_FALSE(byName["cold"].warm);
  EXPECT_TRUE(byName["empty"].warm);
  // "cold" and "empty" both have no tools, but "empty" was connected to and answered with none, so
  // it is not reported as needing activation.
  EXPECT_EQ(byName["empty"].state, DiscoveryState::emptyByDesign);
  // The failed connection of use_server, after its failed harvest, says why.
  EXPECT_EQ(byName["broken"].error,
            "MCP Subprocess is not running: `varno-no-such-program-anywhere` was not found on "
            "PATH");
  EXPECT_EQ(byName["broken"].state, DiscoveryState::failed);
  EXPECT_TRUE(byName["broken"].active);  // a failed connection leaves it in the session

  EXPECT_EQ(byName["broken"].toJson()["state"], "FAILED");
  EXPECT_EQ(ServerListInfo::fromJson(byName["broken"].toJson()), byName["broken"]);
  // Optional fields are left out of the JSON when they hold nothing, not written as null or as an
  // empty list; the last line of the test checks the same for `missingSecrets`.
  EXPECT_FALSE(byName["one"].toJson().contains("error"));
  // A copy with the remaining optional fields filled in, so the round trip covers them too and
  // would fail if either direction forgot one.
  ServerListInfo named = byName["broken"];
  named.missingSecrets = {"A_TOKEN"};
  named.unsetVariables = {"B", "C"};
  named.startRefusal = "Server \"broken\" was not started";
  EXPECT_EQ(ServerListInfo::fromJson(named.toJson()), named);
  EXPECT_FALSE(byName["broken"].toJson().contains("missingSecrets"));
}

TEST_F(OrchestratorTest, OverridesNameTheCatalogueAndRouteToTheChildsOwnName) {
  store_.addServer("web", testing::fakeChild());
  cacheTools("web", {"fetch"});
  // The cache keeps the child's own name "fetch"; the override changes only the name shown to
  // clients, which the call below has to translate back.
  store_.setToolOverride("web", "fetch", ToolOverride{std::nullopt, "get_page", std::nullopt});
  store_.addServer("a", testing::fakeChild());
  orchestrator_->loadFromStore(store_);

  // Only the renamed tool is there: "a" has no cached tools and so adds nothing.
  ASSERT_EQ(orchestrator_->catalog().size(), 1u);
  EXPECT_EQ(orchestrator_->catalog()[0].name, "web__get_page");
  EXPECT_EQ(searchNames("get page"), (std::vector<std::string>{"web__get_page"}));
  EXPECT_EQ(callText("web__get_page", AnyCodable{{"url", "x"}}),
            "called fetch with {\"url\": \"x\"}");
  // Not in the catalogue: the server is the longest stored name ("a"), the rest goes to the
  // child unchanged.
  EXPECT_EQ(callText("a__b__c", AnyCodable{{"k", 1}}), "called b__c with {\"k\": 1}");
  // Uses are counted under the name the client called, not under the child's "fetch".
  EXPECT_EQ(usesOf("web__get_page"), 1);
  EXPECT_EQ(usesOf("a__b__c"), 1);
}

TEST_F(OrchestratorTest, DirectToolsListTheActiveDirectServersSchemas) {
  store_.addServer("d", local("true"));
  store_.setExposure("d", ExposureMode::direct);
  // Stored as b, a, c and expected back as a, b, c, so the listing is sorted by name. The three
  // entries also cover a complete tool, one with neither description nor schema, and one whose
  // schema is not an object.
  std::vector<ToolDefinition> tools{
      {"b_plain", "Plain", AnyCodable{{"type", "object"}}},
      {"a_none", std::nullopt, std::nullopt},
      {"c_scalar", "Scalar", AnyCodable(5)},
  };
  store_.writeToolSchemas("d", tools);
  store_.addServer("r", local("true"));
  cacheTools("r", {"routed"});
  orchestrator_->loadFromStore(store_);

  const auto listed = orchestrator_->directExposedTools(store_);
  ASSERT_EQ(listed.size(), 3u);
  // A missing description becomes an empty string and a missing schema an empty object, while the
  // schema 5 below is dropped and the tool is still listed.
  EXPECT_EQ(listed[0], (ClientTool{"d__a_none", "", AnyCodable::object()}));
  EXPECT_EQ(listed[1], (ClientTool{"d__b_plain", "Plain", AnyCodable{{"type", "object"}}}));
  EXPECT_EQ(listed[2], (ClientTool{"d__c_scalar", "Scalar", std::nullopt}));
  EXPECT_TRUE(orchestrator_->isDirectTool("d__b_plain", store_));
  EXPECT_FALSE(orchestrator_->isDirectTool("r__routed", store_));
  // "d__b" is only the beginning of "d__b_plain"; the whole name has to match.
  EXPECT_FALSE(orchestrator_->isDirectTool("d__b", store_));

  // Direct tools follow the active set like searched ones, so a release removes them without a
  // rebuild.
  orchestrator_->releaseServer("d");
  EXPECT_TRUE(orchestrator_->directExposedTools(store_).empty());
}

TEST_F(OrchestratorTest, DirectServersWithoutCachedToolsAreHarvestedAtLoad) {
  store_.addServer("d", testing::fakeChild({"--tools", "x,y"}));
  store_.setExposure("d", ExposureMode::direct);
  store_.addServer("dead", local("varno-no-such-program-anywhere"));
  store_.setExposure("dead", ExposureMode::direct);

  // Started before the load because the harvests run inside `loadFromStore`, and their messages
  // would otherwise be missed.
  StderrCapture stderrCapture;
  orchestrator_->loadFromStore(store_);
  const std::string log = stderrCapture.text();
  EXPECT_NE(log.find("[Orchestrator] Direct server \"d\" has no cached schema. Harvesting...\n"),
            std::string::npos);
  EXPECT_NE(log.find("[Orchestrator] Direct server \"dead\" has no cached schema. Harvesting...\n"),
            std::string::npos);
  EXPECT_EQ(log.find("[Orchestrator] Harvest of"),
            std::string::npos);  // a failed result is not logged

  const auto listed = orchestrator_->directExposedTools(store_);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "d__x");
  // The whole map is compared, so it also shows that "d" left no error. The failed harvest of
  // "dead" neither threw out of the load nor kept "d" from being listed.
  EXPECT_EQ(orchestrator_->harvestErrors(),
            (std::map<std::string, std::string>{
                {"dead",
                 "Harvest error: MCP Subprocess is not running: "
                 "`varno-no-such-program-anywhere` was not found on PATH"}}));
  EXPECT_TRUE(orchestrator_->warmServers().empty());  // harvests close their own connections
}

TEST_F(OrchestratorTest, ADirectServerThatNeverAnswersIsCutOffAtLoadAndReload) {
  using namespace std::chrono_literals;
  // The fixture's orchestrator is replaced by one with a harvest limit of 1000ms, the figure that
  // appears in the expected message.
  orchestrator_ = make(std::nullopt, kIdleMs, 1000ms);
  // The marker finds the child even when the limit ends it before it has done anything.
  const std::string marker = "--marker=" + root_.filename().string();
  store_.addServer("hang", testing::fakeChild({"--hang-initialize", marker}));
  store_.setExposure("hang", ExposureMode::direct);
  store_.addServer("d", local("true"));
  store_.setExposure("d", ExposureMode::direct);
  // "d" already has cached tools, so it needs no harvest and must still be listed while "hang"
  // fails.
  cacheTools("d", {"x"});
  const std::string timedOut =
      "Harvest error: MCP timeout: Harvest of \"hang\" timed out after 1000ms";

  StderrCapture stderrCapture;
  auto started = std::chrono::steady_clock::now();
  orchestrator_->loadFromStore(store_);
  // The harvest limit is 1 second; 15 leaves ample room for a slow machine and still catches a
  // load that waits without end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_NE(stderrCapture.text().find(
                "[Orchestrator] Direct server \"hang\" has no cached schema. Harvesting...\n"),
            std::string::npos);
  EXPECT_EQ(orchestrator_->harvestErrors(),
            (std::map<std::string, std::string>{{"hang", timedOut}}));
  const auto lines = orchestrator_->listServers(store_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].name, "hang");
  EXPECT_EQ(lines[1].error, timedOut);
  EXPECT_EQ(lines[1].state, DiscoveryState::failed);
  const auto listed = orchestrator_->directExposedTools(store_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "d__x");
  // Giving up on the harvest must also end its child, which is looked for by the marker on its
  // command line.
  EXPECT_TRUE(testing::eventually([&] { return testing::processesWithArgument(marker).empty(); }));

  // Still nothing cached, so the reload after a store change harvests it again, as bounded.
  started = std::chrono::steady_clock::now();
  orchestrator_->rebuild(store_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(orchestrator_->harvestErrors().at("hang"), timedOut);
  EXPECT_TRUE(testing::eventually([&] { return testing::processesWithArgument(marker).empty(); }));
}

// A rebuild keeps the index only while neither the tools nor the active servers changed.
TEST_F(OrchestratorTest, SearchFollowsEveryRebuildThatChangesTheTools) {
  store_.addServer("A", local("true"));
  cacheTools("A", {"alpha"});
  orchestrator_->loadFromStore(store_);
  EXPECT_EQ(searchNames("alpha"), (std::vector<std::string>{"A__alpha"}));

  orchestrator_->rebuild(store_);  // nothing changed
  EXPECT_EQ(searchNames("alpha"), (std::vector<std::string>{"A__alpha"}));

  // Writes the store only; the index follows at the rebuild below.
  cacheTools("A", {"omega"});
  orchestrator_->rebuild(store_);
  EXPECT_EQ(searchNames("omega"), (std::vector<std::string>{"A__omega"}));
  const std::vector<std::string> stale = searchNames("alpha");
  // The search may still return other tools for "alpha", so only the absence of the old name is
  // checked, not an empty result.
  EXPECT_EQ(std::count(stale.begin(), stale.end(), "A__alpha"), 0);

  orchestrator_->releaseServer("A");
  EXPECT_TRUE(searchNames("omega").empty());
  // Disabling and enabling, with a rebuild after each, is what brings a released server back. The
  // tools end up the same as before, so an index refreshed only on tool changes would still miss
  // "A" here.
  store_.toggleServer("A", false);
  orchestrator_->rebuild(store_);
  store_.toggleServer("A", true);
  orchestrator_->rebuild(store_);  // back in the session, with the same tools as before
  EXPECT_EQ(searchNames("omega"), (std::vector<std::string>{"A__omega"}));
}

// A large catalogue's first index is built while the router already answers: a search made at
// once waits for it, a rebuild right after it is not undone by it, and an orchestrator dropped
// meanwhile waits for it before going.
TEST_F(OrchestratorTest, LargeFirstIndexIsWaitedForAndNeverReplacesANewerOne) {
  constexpr std::size_t kServers = 5;
  // The division rounds down, so the added 1 takes the total over the limit whatever the
  // remainder. With a limit of 1003, each server would get 200 + 1 = 201 tools, and five of them
  // 1005.
  const std::size_t perServer = ChildMCPOrchestrator::kBackgroundIndexTools / kServers + 1;
  for (std::size_t server = 0; server < kServers; ++server) {
    const std::string name = "S" + std::to_string(server);
    store_.addServer(name, local("true"));
    std::vector<std::string> tools;
    for (std::size_t tool = 0; tool < perServer; ++tool)
      tools.push_back("tool" + std::to_string(tool));
    // Only S0 has "alpha", so replacing the tools of that one server later is enough to tell an
    // old index from a new one.
    if (server == 0) tools.push_back("alpha");
    cacheTools(name, tools);
  }

  orchestrator_->loadFromStore(store_);
  EXPECT_EQ(searchNames("alpha"), (std::vector<std::string>{"S0__alpha"}));

  // A new orchestrator has no index yet, so loading the large catalogue starts a first build
  // again, this time with a rebuild following at once.
  orchestrator_ = make(std::nullopt);
  orchestrator_->loadFromStore(store_);
  cacheTools("S0", {"omega"});
  orchestrator_->rebuild(store_);
  EXPECT_EQ(searchNames("omega"), (std::vector<std::string>{"S0__omega"}));
  const std::vector<std::string> stale = searchNames("alpha");
  // If the first build finished late and overwrote the newer index, "S0__alpha" would turn up
  // again here.
  EXPECT_EQ(std::count(stale.begin(), stale.end(), "S0__alpha"), 0);

  orchestrator_ = make(std::nullopt);
  orchestrator_->loadFromStore(store_);
  // There is nothing to compare after this: the test passes if destroying the orchestrator
  // straight after the load neither hangs nor crashes.
  orchestrator_.reset();
}

}  // namespace
}  // namespace varno
