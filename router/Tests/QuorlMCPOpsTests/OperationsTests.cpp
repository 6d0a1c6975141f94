#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "FakeChild.hpp"
#include "OpsTestSupport.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/OperationStop.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::fakeChild;
using testing::processGone;
using testing::recordedFakeChild;
using testing::startedPids;

class OperationsTest : public testing::StoreTest {
 protected:
  Operations ops_{store_};
  std::filesystem::path pids_ = root_ / "pids";

  std::vector<std::string> cachedFiles(const std::string& server) {
    std::vector<std::string> names;
    // The tools' files: the digest of the definition they belong to is no tool.
    for (const auto& entry : std::filesystem::directory_iterator(store_.schemaDirURL(server))) {
      const std::string name = entry.path().filename().string();
      if (name != StoreManager::kToolCacheDefinitionFile) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(HarvestResultJson, SuccessHasNoErrorKeyAndRoundTrips) {
  const HarvestResult ok{"fs", 3, true, std::nullopt};
  EXPECT_EQ(ok.toJson(), parseJson(R"({"server":"fs","toolCount":3,"ok":true})"));
  EXPECT_FALSE(ok.toJson().contains("error"));
  const HarvestResult failed{"x", 0, false, "Server is disabled"};
  EXPECT_EQ(HarvestResult::fromJson(failed.toJson()), failed);
  EXPECT_NE(failed, (HarvestResult{"x", 0, false, std::nullopt}));
  EXPECT_ANY_THROW(HarvestResult::fromJson(parseJson(R"({"server":"x","ok":true})")));
}

TEST_F(OperationsTest, HarvestAllSkipsDisabledServersAndTheRoutersOwnEntry) {
  store_.addServer("a", recordedFakeChild(pids_, {"--tools", "one,two,three"}));
  store_.addServer("b", recordedFakeChild(pids_));
  store_.toggleServer("b", false);
  store_.addServer("ridododa-rud-eredoz", recordedFakeChild(pids_));

  const auto all = ops_.harvest(std::nullopt);
  EXPECT_EQ(all, (std::vector<HarvestResult>{{"a", 3, true, std::nullopt}}));
  EXPECT_EQ(cachedFiles("a"), (std::vector<std::string>{"one.json", "three.json", "two.json"}));
  EXPECT_EQ(startedPids(pids_).size(), 1u);

  // A disabled server named on its own is reported, and nothing is started for it.
  EXPECT_EQ(ops_.harvest("b"), (std::vector<HarvestResult>{{"b", 0, false, "Server is disabled"}}));
  EXPECT_EQ(startedPids(pids_).size(), 1u);

  EXPECT_EQ(errorOf([&] { ops_.harvest("zz"); }), "MCP connection failed: Server \"zz\" not found");
}

TEST_F(OperationsTest, AFailingServerDoesNotStopTheOthers) {
  store_.addServer("broken", local("varno-no-such-program-anywhere"));
  store_.addServer("fine", fakeChild({"--tools", "x"}));
  cacheTools("broken", {"kept"});

  const auto results = ops_.harvest(std::nullopt);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].server, "broken");
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].toolCount, 0);
  // The error's own message, not a generic sentence.
  EXPECT_EQ(results[0].error,
            "Harvest error: MCP Subprocess is not running: `varno-no-such-program-anywhere` was "
            "not found on PATH");
  EXPECT_EQ(results[1], (HarvestResult{"fine", 1, true, std::nullopt}));
  EXPECT_EQ(cachedFiles("broken"), (std::vector<std::string>{"kept.json"}));  // left as it was
}

TEST_F(OperationsTest, ATimeLimitCutsOffAHandshakeThatNeverEndsAndTheNextServerIsHarvested) {
  // The marker finds the child even when the limit ends it before it has done anything.
  const std::string marker = "--marker=" + root_.filename().string();
  store_.addServer("a-hang", fakeChild({"--hang-initialize", marker}));
  store_.addServer("fine", fakeChild({"--tools", "x"}));
  cacheTools("a-hang", {"kept"});

  // The limit leaves the interpreter time to start, so it is the handshake that runs into it.
  const auto started = std::chrono::steady_clock::now();
  const auto results = ops_.harvest(std::nullopt, 3000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(results,
            (std::vector<HarvestResult>{
                {"a-hang", 0, false,
                 "Harvest error: MCP timeout: Harvest of \"a-hang\" timed out after 3000ms"},
                {"fine", 1, true, std::nullopt}}));
  EXPECT_EQ(cachedFiles("a-hang"), (std::vector<std::string>{"kept.json"}));  // left as it was
  EXPECT_TRUE(eventually([&] { return testing::processesWithArgument(marker).empty(); }));
}

// A stop (the application quits) ends a harvest at once, whatever its limit: the server it is at
// and those after it are told stopped, their children end, and nothing is recorded against them.
// A harvest started after the stop runs as usual.
TEST_F(OperationsTest, AStopEndsARunningHarvestAtOnceAndRecordsNothing) {
  const std::string marker = "--marker=" + root_.filename().string();
  store_.addServer("a-hang", recordedFakeChild(pids_, {"--hang-initialize", marker}));
  store_.addServer("b-hang", fakeChild({"--hang-initialize", marker}));
  cacheTools("a-hang", {"kept"});

  auto harvest =
      std::async(std::launch::async, [this] { return ops_.harvest(std::nullopt, 600s); });
  ASSERT_TRUE(eventually([&] { return !startedPids(pids_).empty(); }));
  OperationStop::stopRunning();
  ASSERT_EQ(harvest.wait_for(10s), std::future_status::ready) << "the stop was not heard";
  const std::string stopped = "Harvest error: the harvest was stopped";
  EXPECT_EQ(harvest.get(), (std::vector<HarvestResult>{{"a-hang", 0, false, stopped},
                                                       {"b-hang", 0, false, stopped}}));
  EXPECT_EQ(cachedFiles("a-hang"), (std::vector<std::string>{"kept.json"}));
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());
  EXPECT_TRUE(eventually([&] { return testing::processesWithArgument(marker).empty(); }));

  store_.addServer("fine", fakeChild({"--tools", "x"}));
  EXPECT_EQ(ops_.harvest("fine", 60s),
            (std::vector<HarvestResult>{{"fine", 1, true, std::nullopt}}));
}

TEST_F(OperationsTest, ServerAddHarvestsOnlyActiveServersAndKeepsThemOnFailure) {
  const auto off = ops_.serverAdd("off", recordedFakeChild(pids_).command.value(),
                                  recordedFakeChild(pids_).args, std::nullopt, true);
  EXPECT_FALSE(off.active);
  EXPECT_TRUE(startedPids(pids_).empty());
  EXPECT_EQ(store_.listServers().size(), 1u);

  const auto on = ops_.serverAdd("on", *recordedFakeChild(pids_).command,
                                 recordedFakeChild(pids_, {"--tools", "t1,t2"}).args,
                                 std::map<std::string, std::string>{{"K", "V"}});
  EXPECT_TRUE(on.active);
  EXPECT_EQ(on.env, (std::map<std::string, std::string>{{"K", "V"}}));
  EXPECT_EQ(startedPids(pids_).size(), 1u);
  EXPECT_EQ(cachedFiles("on"), (std::vector<std::string>{"t1.json", "t2.json"}));

  testing::StderrCapture stderrCapture;
  const auto broken = ops_.serverAdd("broken", "varno-no-such-program-anywhere");
  EXPECT_EQ(broken.name, "broken");  // a failed harvest result is not an error of the add
  EXPECT_EQ(stderrCapture.text().find("auto-harvest failed"), std::string::npos);
}

TEST_F(OperationsTest, ToggleAndRemove) {
  store_.addServer("s", local("true"));
  EXPECT_FALSE(ops_.serverToggle("s", false).active);
  EXPECT_TRUE(ops_.serverToggle("s", true).active);
  EXPECT_EQ(errorOf([&] { ops_.serverToggle("nope", true); }),
            "MCP connection failed: Failed to find server \"nope\" after toggle");
  cacheTools("s", {"t"});
  EXPECT_EQ(ops_.serverRemove("s"), "s");
  EXPECT_TRUE(ops_.serversList().empty());
  EXPECT_EQ(cachedFiles("s"), (std::vector<std::string>{"t.json"}));  // schemas stay
}

TEST_F(OperationsTest, ResolveToolCallTargetFollowsOverridesAndRefusesWhatItMust) {
  store_.addServer("x", local("true"));
  store_.setToolOverride("x", "y", ToolOverride{std::nullopt, "z", std::nullopt});
  store_.setToolOverride("x", "hidden", ToolOverride{false, std::nullopt, std::nullopt});
  store_.addServer("off", local("true", {}, true));
  store_.setNamespace("work", {"off"}, std::nullopt);

  EXPECT_EQ(ops_.resolveToolCallTarget("x__z", std::nullopt).originalName, "y");
  EXPECT_EQ(ops_.resolveToolCallTarget("x__y", std::nullopt).originalName, "y");
  EXPECT_EQ(ops_.resolveToolCallTarget("x__a__b", std::nullopt).originalName, "a__b");

  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[&] { ops_.resolveToolCallTarget("plain", std::nullopt); },
       "Invalid prefixed tool name \"plain\" (expected '<server>__<tool>')"},
      {[&] { ops_.resolveToolCallTarget("nope__t", std::nullopt); }, "Server \"nope\" not found"},
      {[&] { ops_.resolveToolCallTarget("x__t", std::string("work")); },
       "Server \"x\" is not in namespace \"work\""},
      {[&] { ops_.resolveToolCallTarget("off__t", std::nullopt); }, "Server \"off\" is disabled"},
  };
  for (const auto& [action, text] : refusals) {
    EXPECT_EQ(errorOf(action), "MCP connection failed: " + text);
  }
  // A tool the user switched off is refused as such, not as a failed connection.
  EXPECT_THROW(ops_.resolveToolCallTarget("x__hidden", std::nullopt), ToolTargetError);
  EXPECT_EQ(errorOf([&] { ops_.resolveToolCallTarget("x__hidden", std::nullopt); }),
            "Tool \"x__hidden\" is disabled via tool overrides");
  EXPECT_ANY_THROW(ops_.resolveToolCallTarget("x__t", std::string("unknown-namespace")));
}

TEST_F(OperationsTest, ToolCallReachesTheChildUnderItsOwnNameAndCountsOneUse) {
  store_.addServer("x", recordedFakeChild(pids_));
  store_.setToolOverride("x", "y", ToolOverride{std::nullopt, "z", std::nullopt});

  const auto result = ops_.toolCall("x__z", AnyCodable{{"k", 1}}, std::nullopt, 20000);
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.content[0]["text"], "called y with {\"k\": 1}");
  EXPECT_EQ(usesOf("x__z"), 1);
  const auto pids = startedPids(pids_);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(eventually([&] { return processGone(pids[0]); }));  // closed after the call
}

// A local server whose entry an agent wrote starts for nobody but the user who looked at it in
// Varno: a harvest of it or of every server, and a call, start nothing, say why and record
// nothing for other programs; the inspector's harvest and call (the user's) start it. A mark
// list that cannot be read refuses every local server, naming the file. Entries that run no
// command here are the trusted-domain list's, not this rule's.
TEST_F(OperationsTest, AnAgentsLocalServerStartsOnlyForTheUserWhoSawIt) {
  store_.addServer("agents", recordedFakeChild(pids_));
  store_.recordAgentAddedServer("agents", std::nullopt);
  const std::string refusal =
      "Server \"agents\" was not started: an agent added or changed it, and its local command "
      "runs only once the user has made it theirs \u2014 in Varno, switch it off and on again and "
      "confirm its command.";
  const std::vector<HarvestResult> refused{{"agents", 0, false, "Harvest error: " + refusal}};
  EXPECT_EQ(ops_.harvest("agents"), refused);
  EXPECT_EQ(ops_.harvest(std::nullopt), refused);
  EXPECT_EQ(errorOf([&] { ops_.toolCall("agents__y", AnyCodable::object(), std::nullopt, 20000); }),
            refusal);
  EXPECT_TRUE(startedPids(pids_).empty());
  EXPECT_EQ(usesOf("agents__y"), 0);
  EXPECT_TRUE(store_.readDiscoveryFailures().empty());

  const Operations seen(store_, StartedFor::userSawIt);
  const auto harvested = seen.harvest("agents");
  EXPECT_TRUE(!harvested.empty() && harvested.front().ok);
  EXPECT_EQ(seen.toolCall("agents__y", AnyCodable::object(), std::nullopt, 20000).content.size(),
            1u);
  EXPECT_EQ(startedPids(pids_).size(), 2u);

  // The words name only what makes it the user's as its switch stands: Varno offers no edit of
  // an agent's command, and the server may be on already.
  const struct {
    bool disabled;
    const char* says;
  } words[] = {
      {false, "in Varno, switch it off and on again and confirm its command."},
      {true, "in Varno, switch it on and confirm its command."},
  };
  for (const auto& w : words) {
    ServerInfo shown = *store_.resolveServer("agents");
    shown.disabled = w.disabled;
    EXPECT_EQ(unapprovedStartText(store_, shown),
              "Server \"agents\" was not started: an agent added or changed it, and its local "
              "command runs only once the user has made it theirs \u2014 " +
                  std::string(w.says));
  }

  std::filesystem::remove(pids_);
  store_.forgetAgentAddedServer("agents");
  writeFileAtomically(store_.agentAddedServersURL(), "not json");
  const auto unreadable = ops_.harvest("agents");
  EXPECT_NE(unreadable.front().error.value_or("").find(store_.agentAddedServersURL().string()),
            std::string::npos)
      << unreadable.front().error.value_or("");
  EXPECT_TRUE(startedPids(pids_).empty());

  ServerInfo remote;
  remote.name = "agents";
  remote.url = "https://mcp.example.com/mcp";
  EXPECT_EQ(unapprovedStartText(store_, remote), std::nullopt);
  // A url that does not read as one beside a command: the command runs.
  remote.url = "not a url";
  remote.command = "x";
  EXPECT_NE(unapprovedStartText(store_, remote), std::nullopt);
}

TEST_F(OperationsTest, ToolCallOfADisabledToolStartsNothingAndCountsNothing) {
  store_.addServer("x", recordedFakeChild(pids_));
  store_.setToolOverride("x", "y", ToolOverride{false, std::nullopt, std::nullopt});
  EXPECT_EQ(errorOf([&] { ops_.toolCall("x__y", AnyCodable::object(), std::nullopt, 20000); }),
            "Tool \"x__y\" is disabled via tool overrides");
  EXPECT_TRUE(startedPids(pids_).empty());
  EXPECT_EQ(usesOf("x__y"), 0);
}

TEST_F(OperationsTest, ToolCallOfAChildThatFailsToStartCountsNothing) {
  store_.addServer("gone", local("varno-no-such-program-anywhere"));
  EXPECT_EQ(errorOf([&] { ops_.toolCall("gone__t", AnyCodable::object(), std::nullopt, 20000); }),
            "MCP Subprocess is not running: `varno-no-such-program-anywhere` was not found on "
            "PATH");
  EXPECT_EQ(usesOf("gone__t"), 0);
}

TEST_F(OperationsTest, ToolCallTimesOutWhenTheChildIsSlowAndEndsIt) {
  store_.addServer("x", recordedFakeChild(pids_));
  // The limit leaves the interpreter time to start, so it is the call that runs into it.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf([&] {
              ops_.toolCall("x__slow", AnyCodable{{"seconds", 30}}, std::nullopt, 3000);
            }),
            "MCP timeout: Tool call \"x__slow\" timed out after 3000ms");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 3000ms);
  EXPECT_LT(took, 10s);  // about the limit, not the 30 s of the tool
  EXPECT_EQ(usesOf("x__slow"), 1);
  const auto pids = startedPids(pids_);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(eventually([&] { return processGone(pids[0]); }));
}

TEST_F(OperationsTest, ToolCallTimesOutDuringAHandshakeThatNeverEnds) {
  // The marker finds the child even when the limit ends it before it has done anything.
  const std::string marker = "--marker=" + root_.filename().string();
  store_.addServer("x", fakeChild({"--hang-initialize", marker}));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf([&] { ops_.toolCall("x__t", AnyCodable::object(), std::nullopt, 300); }),
            "MCP timeout: Tool call \"x__t\" timed out after 300ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(usesOf("x__t"), 0);  // never connected
  EXPECT_TRUE(eventually([&] { return testing::processesWithArgument(marker).empty(); }));
}

TEST_F(OperationsTest, HarvestAndToolCallAgainstServerEverything) {
  const auto everything = testing::serverEverything();
  if (!everything) GTEST_SKIP() << "test peers not installed";
  store_.addServer("ev", *everything);

  const auto results = ops_.harvest("ev");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok) << results[0].error.value_or("");
  EXPECT_GE(results[0].toolCount, 10);
  const auto files = cachedFiles("ev");
  EXPECT_NE(std::find(files.begin(), files.end(), "get-sum.json"), files.end());

  const auto sum =
      ops_.toolCall("ev__get-sum", AnyCodable{{"a", 2}, {"b", 3}}, std::nullopt, 30000);
  ASSERT_EQ(sum.content.size(), 1u);
  EXPECT_EQ(sum.content[0]["text"], "The sum of 2 and 3 is 5.");
  EXPECT_NE(sum.isError, true);
  EXPECT_EQ(usesOf("ev__get-sum"), 1);
}

}  // namespace
}  // namespace varno
