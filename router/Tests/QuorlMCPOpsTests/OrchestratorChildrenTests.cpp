// Warm children: spawning, sharing, idle reaping, release and shutdown.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "OrchestratorTestSupport.hpp"
#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCPOps/ThreadTaskScheduler.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::OrchestratorTest;
using testing::processGone;
using testing::recordedFakeChild;
using testing::startedPids;
using testing::StderrCapture;

// Checks how the orchestrator starts, shares and ends the child processes behind stored servers. A
// test puts a server in `store_`, calls `loadFromStore`, and then reaches the child through a call
// or `useServer`. Starts are counted from the pids recorded under `pids_` and from the lines
// captured on stderr. Idle time is stepped by hand through `timers_`, except in the test that
// builds its own orchestrator and waits in real time. A process ends some time after the
// orchestrator lets go of it, so its exit is polled with `eventually`.
constexpr const char* kSpawnLine = "[Orchestrator] Spawning child server: s\n";
// The same text is expected after an idle timeout, a `releaseServer` and a `shutdown`, so this
// line alone does not tell which of them ended the child.
constexpr const char* kReapLine = "[Orchestrator] Reaping child server: s due to idle timeout\n";

// Looks only at the server named "s". False means either that it is cold or that the listing has
// no such server, which is why the test with a disabled server asks `warmServers()` instead.
bool isWarm(const ChildMCPOrchestrator& orchestrator, const StoreManager& store) {
  for (const auto& line : orchestrator.listServers(store)) {
    if (line.name == "s") return line.warm;
  }
  return false;
}

TEST_F(OrchestratorTest, ASecondCallReusesTheChildWhichIsReapedWhenIdle) {
  store_.addServer("s", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);

  // The capture begins after the load, so finding the spawn line in it shows that the first call
  // started the child, not the load.
  StderrCapture stderrCapture;
  EXPECT_EQ(callText("s__echo_name"), "called echo_name with {}");
  EXPECT_EQ(callText("s__echo_name"), "called echo_name with {}");
  EXPECT_EQ(testing::countOccurrences(stderrCapture.text(), kSpawnLine), 1u);
  // This has to be an ASSERT, because the last line of the test indexes element 0.
  ASSERT_EQ(startedPids(pids_).size(), 1u);
  EXPECT_TRUE(isWarm(*orchestrator_, store_));
  EXPECT_EQ(usesOf("s__echo_name"), 2);

  // Tests both sides of the limit: kIdleMs - 1 leaves the child warm, and 1ms more, exactly
  // kIdleMs in total, reaps it.
  timers_->advance(std::chrono::milliseconds(kIdleMs - 1));
  EXPECT_TRUE(isWarm(*orchestrator_, store_));
  timers_->advance(1ms);
  EXPECT_FALSE(isWarm(*orchestrator_, store_));
  EXPECT_EQ(testing::countOccurrences(stderrCapture.text(), kReapLine), 1u);
  EXPECT_TRUE(eventually([&] { return processGone(startedPids(pids_)[0]); }));
}

TEST_F(OrchestratorTest, AChildIsNeverReapedWhileACallToItIsInFlight) {
  store_.addServer("s", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);
  orchestrator_->useServer("s", store_);  // warm, its idle timer running

  // The call blocks for a real second, so it runs on its own thread while this one moves the test
  // clock.
  auto slow = std::async(std::launch::async, [&] {
    return callText("s__slow", AnyCodable{{"seconds", 1}});
  });
  // Once the call holds the child, no timer is left to reap it however much time passes.
  ASSERT_TRUE(eventually([&] { return timers_->pendingCount() == 0; }));
  timers_->advance(std::chrono::milliseconds(100 * kIdleMs));
  // Waiting for the result here also orders the checks below: the idle timer is set again only
  // when the call ends, so looking at `pendingCount()` earlier could still find 0.
  EXPECT_EQ(slow.get(), "slept 1");
  EXPECT_TRUE(isWarm(*orchestrator_, store_));

  // The timer starts again when the last call ends.
  EXPECT_EQ(timers_->pendingCount(), 1u);
  advancePastIdle();
  EXPECT_FALSE(isWarm(*orchestrator_, store_));
}

TEST_F(OrchestratorTest, FailedCallsLeaveTheChildWarmAndAreCounted) {
  store_.addServer("s", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);

  // The two failures arrive differently. An error reply from the child is thrown with its code and
  // message, while a result flagged as an error is returned like any other, with `isError` set.
  EXPECT_EQ(errorOf([&] { callText("s__fail"); }), "MCP request failed [-32000]: the tool broke");
  const auto flagged = orchestrator_->callTool("s__fail_result", std::nullopt, store_);
  EXPECT_EQ(flagged.isError, true);
  EXPECT_TRUE(isWarm(*orchestrator_, store_));
  EXPECT_EQ(startedPids(pids_).size(), 1u);
  // The call reached the child, so it counts as a use although it failed. A call whose connection
  // never opened is not counted, as the failed connection test below shows.
  EXPECT_EQ(usesOf("s__fail"), 1);
  EXPECT_EQ(orchestrator_->harvestErrors().size(), 0u);  // call failures are not harvest errors
}

TEST_F(OrchestratorTest, AServerDisabledWhileWarmIsRefusedButStaysWarmUntilReaped) {
  store_.addServer("s", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);
  EXPECT_EQ(callText("s__echo_name"), "called echo_name with {}");

  store_.toggleServer("s", false);
  // There has been no rebuild since the toggle, so the refusal shows that a call checks the store
  // as it is now, not as it was when loaded.
  EXPECT_EQ(errorOf([&] { callText("s__echo_name"); }),
            "Server \"s\" is not eligible (disabled or unknown). Use search_tools to find a "
            "tool you can call.");
  // A rebuild drops the server from what can be called but does not end its child; that is left to
  // the idle timer.
  orchestrator_->rebuild(store_);
  EXPECT_EQ(orchestrator_->warmServers(), std::set<std::string>{"s"});
  // Still 1 from the first call: the refused one added nothing.
  EXPECT_EQ(usesOf("s__echo_name"), 1);

  advancePastIdle();
  EXPECT_TRUE(orchestrator_->warmServers().empty());
  EXPECT_TRUE(eventually([&] { return processGone(startedPids(pids_)[0]); }));
}

TEST_F(OrchestratorTest, ReleaseThenUseWarmsTheServerAgain) {
  store_.addServer("s", recordedFakeChild(pids_, {"--tools", "echo_name,slow"}));
  orchestrator_->loadFromStore(store_);

  // Nothing cached: use_server warms it and lists its tools on that one connection, so a
  // server with a vault secret asks for it once.
  EXPECT_EQ(orchestrator_->useServer("s", store_),
            (std::vector<std::string>{"s__echo_name", "s__slow"}));
  EXPECT_EQ(startedPids(pids_).size(), 1u);
  EXPECT_TRUE(isWarm(*orchestrator_, store_));

  StderrCapture stderrCapture;
  orchestrator_->releaseServer("s");
  EXPECT_EQ(stderrCapture.text(), kReapLine);
  EXPECT_FALSE(isWarm(*orchestrator_, store_));
  // Release takes the tools out of search at once, without a rebuild, while the count in the
  // listing stays.
  EXPECT_TRUE(searchNames("echo").empty());
  EXPECT_EQ(orchestrator_->listServers(store_)[0].toolCount, 2);  // still catalogued

  // Cached now: one new child.
  EXPECT_EQ(orchestrator_->useServer("s", store_),
            (std::vector<std::string>{"s__echo_name", "s__slow"}));
  // The pid record keeps the children that have ended, so 2 means the released one plus one new
  // start. The call below leaves it at 2 because it reuses the new child.
  EXPECT_EQ(startedPids(pids_).size(), 2u);
  EXPECT_EQ(callText("s__echo_name"), "called echo_name with {}");
  EXPECT_EQ(startedPids(pids_).size(), 2u);
  EXPECT_FALSE(searchNames("echo").empty());
}

TEST_F(OrchestratorTest, ConcurrentFirstUsesOfAColdServerShareOneChild) {
  // The half second before the child answers its initialization keeps the first connection opening
  // while the other calls arrive, so they meet a server that is neither cold nor warm yet.
  store_.addServer("s", recordedFakeChild(pids_, {"--init-delay", "0.5"}));
  orchestrator_->loadFromStore(store_);

  StderrCapture stderrCapture;
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 6; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    calls.push_back(std::async(std::launch::async, [&, i] {
      return callText("s__echo_name", AnyCodable{{"i", i}});
    }));
  }
  for (int i = 0; i < 6; ++i) {
    // Each call sends its own number and must get it back, for example {"i": 3} for the fourth, so
    // replies on the shared connection cannot be mixed up unnoticed.
    EXPECT_EQ(calls[i].get(), "called echo_name with {\"i\": " + std::to_string(i) + "}");
  }
  EXPECT_EQ(testing::countOccurrences(stderrCapture.text(), kSpawnLine), 1u);
  const auto pids = startedPids(pids_);
  ASSERT_EQ(pids.size(), 1u);  // no second child, so none without an owner

  orchestrator_->shutdown();
  EXPECT_TRUE(orchestrator_->warmServers().empty());
  EXPECT_TRUE(eventually([&] { return processGone(pids[0]); }));
}

TEST_F(OrchestratorTest, ConcurrentFirstUsesShareAFailedConnectionToo) {
  store_.addServer("s", local("varno-no-such-program-anywhere"));
  orchestrator_->loadFromStore(store_);

  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i) {
    // `errorOf` turns the exception into text inside the thread, so `get()` returns a string to
    // compare rather than rethrowing.
    calls.push_back(
        std::async(std::launch::async, [&] { return errorOf([&] { callText("s__t"); }); }));
  }
  for (auto& call : calls) {
    EXPECT_EQ(call.get(),
              "MCP Subprocess is not running: `varno-no-such-program-anywhere` was not found on "
              "PATH");
  }
  EXPECT_TRUE(orchestrator_->warmServers().empty());
  EXPECT_EQ(usesOf("s__t"), 0);  // never connected, never counted
}

TEST_F(OrchestratorTest, ShutdownReapsEveryWarmChild) {
  store_.addServer("s", recordedFakeChild(pids_));
  // Both servers record into the same `pids_`, so the loop below covers the two children together.
  store_.addServer("t", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);
  callText("s__echo_name");
  callText("t__echo_name");
  ASSERT_EQ(orchestrator_->warmServers(), (std::set<std::string>{"s", "t"}));

  StderrCapture stderrCapture;
  orchestrator_->shutdown();
  // The comparison is exact, so it also fixes the order, "s" before "t", and rules out any other
  // output during shutdown.
  EXPECT_EQ(
      stderrCapture.text(),
      std::string(kReapLine) + "[Orchestrator] Reaping child server: t due to idle timeout\n");
  for (const pid_t pid : startedPids(pids_)) {
    EXPECT_TRUE(eventually([&] { return processGone(pid); }));
  }
  // Shutdown must cancel the idle timers as well, or one could still fire for a child that is
  // already gone.
  EXPECT_EQ(timers_->pendingCount(), 0u);
}

TEST_F(OrchestratorTest, TheDefaultTimerThreadReapsIdleChildren) {
  store_.addServer("s", recordedFakeChild(pids_));
  // No scheduler is passed here, so the 100 ms idle limit runs in real time and `timers_` has no
  // part in it. That is why the next checks poll instead of advancing a clock.
  ChildMCPOrchestrator orchestrator(std::nullopt, 100);
  orchestrator.loadFromStore(store_);
  EXPECT_EQ(orchestrator.callTool("s__echo_name", std::nullopt, store_).content.size(), 1u);
  EXPECT_TRUE(eventually([&] { return orchestrator.warmServers().empty(); }));
  EXPECT_TRUE(eventually([&] { return processGone(startedPids(pids_)[0]); }));
}

TEST_F(OrchestratorTest, ServerEverythingThroughUseServerAndCalls) {
  const auto everything = testing::serverEverything();
  if (!everything) GTEST_SKIP() << "test peers not installed";
  store_.addServer("ev", *everything);
  orchestrator_->loadFromStore(store_);
  // Nothing is cached for the server yet, so it is listed as needing activation; `useServer`
  // fetches its tools and the state becomes available.
  EXPECT_EQ(orchestrator_->listServers(store_)[0].state, DiscoveryState::needsActivation);

  const auto names = orchestrator_->useServer("ev", store_);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "ev__echo"), names.end());
  EXPECT_EQ(orchestrator_->listServers(store_)[0].state, DiscoveryState::available);
  EXPECT_FALSE(orchestrator_->search("sum of two numbers", 3).empty());

  EXPECT_EQ(callText("ev__echo", AnyCodable{{"message", "hi"}}), "Echo: hi");
  EXPECT_EQ(callText("ev__get-sum", AnyCodable{{"a", 2}, {"b", 3}}), "The sum of 2 and 3 is 5.");
  EXPECT_EQ(usesOf("ev__echo"), 1);

  StderrCapture stderrCapture;
  orchestrator_->shutdown();
  EXPECT_EQ(stderrCapture.text(), "[Orchestrator] Reaping child server: ev due to idle timeout\n");
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

using testing::eventually;
using testing::OrchestratorTest;
using testing::processGone;
using testing::recordedFakeChild;
using testing::startedPids;

// Keeps the catalogue's own order, so the tests that compare whole vectors also check how it is
// sorted.
std::vector<std::string> catalogNames(const ChildMCPOrchestrator& orchestrator) {
  std::vector<std::string> names;
  for (const auto& record : orchestrator.catalog()) names.push_back(record.name);
  return names;
}

// A server redefined while a call to it is in flight: the call finishes on the former child,
// which ends after it; the former tools leave the catalogue, and the next call starts the new
// server and catalogues its tools.
// With the server's tools known, a name it does not have is refused before anything starts (no
// child, so no secret asked for it); with none known the server itself is the judge.
TEST_F(OrchestratorTest, AToolTheServerDoesNotHaveIsRefusedBeforeItStarts) {
  store_.addServer("known", recordedFakeChild(pids_));
  // Only "known" gets cached tools. That is the whole difference between the two servers, and it
  // decides whether a wrong name is caught early or passed to the child.
  cacheTools("known", {"echo_name"});
  store_.addServer("cold", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);
  try {
    orchestrator_->callTool("known__no_such_tool", AnyCodable::object(), store_);
    ADD_FAILURE() << "the call was made";
  } catch (const ToolTargetError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Tool \"known__no_such_tool\" is not one of the tools of \"known\". Use "
              "search_tools to find a tool's full name.");
  }
  EXPECT_TRUE(startedPids(pids_).empty());
  EXPECT_EQ(usesOf("known__no_such_tool"), 0);

  EXPECT_EQ(callText("cold__no_such_tool"), "called no_such_tool with {}");
  EXPECT_EQ(startedPids(pids_).size(), 1u);
}

TEST_F(OrchestratorTest, ARedefinedServerStartsCleanWhileItsFormerChildFinishesItsCall) {
  store_.addServer("s", recordedFakeChild(pids_));
  orchestrator_->loadFromStore(store_);
  orchestrator_->useServer("s", store_);  // warm and its tools listed, its idle timer running
  // Taken before the redefinition, so `started.back()` below still names the former child after a
  // second pid has been recorded.
  const auto started = startedPids(pids_);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(catalogNames(*orchestrator_),
            (std::vector<std::string>{"s__echo_name", "s__fail", "s__fail_result", "s__slow"}));

  auto slow = std::async(std::launch::async, [&] {
    return callText("s__slow", AnyCodable{{"seconds", 1}});
  });
  ASSERT_TRUE(eventually([&] { return timers_->pendingCount() == 0; }));  // the call holds it
  // Adding under the same name with other arguments replaces the definition. The shorter tool list
  // lets the final check tell the new server's catalogue from the former one's four tools.
  store_.addServer("s", recordedFakeChild(pids_, {"--tools", "echo_name,slow"}));
  orchestrator_->rebuild(store_);
  // Empty although "s" is still stored: the former tools are dropped at once, and the new server
  // has not been asked for its own yet.
  EXPECT_TRUE(catalogNames(*orchestrator_).empty());
  EXPECT_EQ(slow.get(), "slept 1");
  timers_->advance(std::chrono::milliseconds(0));  // the former child is closed off the call
  EXPECT_TRUE(eventually([&] { return processGone(started.back()); }));

  EXPECT_EQ(callText("s__echo_name"), "called echo_name with {}");
  EXPECT_EQ(startedPids(pids_).size(), 2u);
  // An ordinary call was enough to fill the catalogue; no `useServer` or rebuild was needed after
  // the new child started.
  EXPECT_EQ(catalogNames(*orchestrator_), (std::vector<std::string>{"s__echo_name", "s__slow"}));
}

}  // namespace
}  // namespace varno
