#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "VarnoControlPlane/MainLoopDispatcher.hpp"

namespace varno {
namespace {

using ::testing::ElementsAre;

TEST(MainLoopDispatcherTest, RunsWorkInOrderOfDueTimeOnItsThreadUntilQuit) {
  MainLoopDispatcher loop;
  std::vector<std::string> ran;
  const auto mainThread = std::this_thread::get_id();
  const DispatchToken cancelled = loop.postAfter(std::chrono::milliseconds(1), [&] {
    ran.push_back("cancelled");
  });
  loop.cancel(cancelled);
  loop.post([&] {
    ran.push_back("first");
    loop.post([&] {
      ran.push_back("posted while running");
      // Armed last, so a slow machine cannot make it due before the work above.
      loop.postAfter(std::chrono::milliseconds(30), [&] {
        ran.push_back("timer");
        loop.quit();
      });
    });
  });
  std::thread other([&] {
    loop.post([&] { ran.push_back(std::this_thread::get_id() == mainThread ? "from a thread" : "?"); });
  });
  other.join();
  loop.run();
  EXPECT_THAT(ran, ElementsAre("first", "from a thread", "posted while running", "timer"));

  // Work left after quit() waits for the next run().
  loop.post([&] { ran.push_back("next run"); });
  loop.post([&] { loop.quit(); });
  loop.run();
  EXPECT_EQ(ran.back(), "next run");
}

}  // namespace
}  // namespace varno
