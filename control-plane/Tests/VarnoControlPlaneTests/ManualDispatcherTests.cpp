/*
 * Checks the dispatcher whose time moves only when a test advances it. Work is posted with or
 * without a delay, and runPending() or advance() then runs what is due, by due time first and by
 * order of posting among equals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VarnoControlPlane/ManualDispatcher.hpp"

using namespace std::chrono_literals;

namespace varno {
namespace {

TEST(ManualDispatcherTest, RunsDueWorkInTimeThenPostingOrder) {
  ManualDispatcher dispatcher;
  std::vector<std::string> ran;
  dispatcher.postAfter(2s, [&] { ran.push_back("2s"); });
  dispatcher.postAfter(1s, [&] { ran.push_back("1s-a"); });
  dispatcher.postAfter(1s, [&] { ran.push_back("1s-b"); });
  dispatcher.post([&] { ran.push_back("now"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs on its own";

  dispatcher.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  dispatcher.advance(999ms);
  EXPECT_EQ(ran.size(), 1u);
  // This reaches 1999 ms, one short of the two-second work, which the last millisecond then
  // releases.
  dispatcher.advance(1s);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "1s-a", "1s-b"}));
  dispatcher.advance(1ms);
  EXPECT_EQ(ran.back(), "2s");
  EXPECT_EQ(dispatcher.pendingCount(), 0u);
  // The clock starts at its epoch, so 999 + 1000 + 1 ms reads as exactly two seconds.
  EXPECT_EQ(dispatcher.now().time_since_epoch(), 2s);
}

TEST(ManualDispatcherTest, CancelledWorkNeverRuns) {
  ManualDispatcher dispatcher;
  int runs = 0;
  auto token = dispatcher.postAfter(1s, [&] { ++runs; });
  dispatcher.cancel(token);
  dispatcher.cancel(token);            // twice is harmless
  dispatcher.cancel(DispatchToken{});  // so is the empty token
  dispatcher.advance(5s);
  EXPECT_EQ(runs, 0);
}

TEST(ManualDispatcherTest, WorkPostedWhileRunningRunsWhenDueWithinTheSameAdvance) {
  ManualDispatcher dispatcher;
  std::vector<long long> seenAt;
  dispatcher.postAfter(1s, [&] {
    seenAt.push_back(dispatcher.now().time_since_epoch() / 1ms);
    dispatcher.postAfter(500ms,
                         [&] { seenAt.push_back(dispatcher.now().time_since_epoch() / 1ms); });
    dispatcher.postAfter(5s, [&] { seenAt.push_back(-1); });
  });
  // While work runs, now() shows its due time and not the end of the advance: 1000, then 1000 +
  // 500 = 1500. The last item is due at 6000 ms, beyond this advance, and stays pending.
  dispatcher.advance(2s);
  EXPECT_EQ(seenAt, (std::vector<long long>{1000, 1500}));
  EXPECT_EQ(dispatcher.pendingCount(), 1u);
}

}  // namespace
}  // namespace varno
