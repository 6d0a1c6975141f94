#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QuorlMCP/Loop/EventLoop.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;

// Looking for an answer before sleeping changes when input is read, never whether: input that
// comes within the polling budget, after it, or while nothing is expected is each handled once,
// and the loop asks whether to poll on its own thread only.
TEST(EventLoopPolling, InputIsHandledOnceWhetherItComesWhilePollingOrAfter) {
  struct Case {
    bool expecting;
    std::chrono::microseconds budget;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {true, 200ms, 0ms},   // already there
      {true, 200ms, 5ms},   // comes while the loop looks
      {true, 100us, 30ms},  // comes after the loop went to sleep
      {false, 200ms, 5ms},  // nothing expected: the loop sleeps at once
  };
  for (const Case& test : cases) {
    EventLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    std::atomic<bool> askedElsewhere{false};
    const auto loopThread = std::this_thread::get_id();
    loop.pollBeforeSleeping(
        [&] {
          if (std::this_thread::get_id() != loopThread) askedElsewhere = true;
          return test.expecting;
        },
        test.budget);
    int handled = 0;
    const auto watch = loop.watch(reader.get(), [&] {
      char byte = 0;
      if (::read(reader.get(), &byte, 1) == 1) ++handled;
    });
    std::thread sender([&] {
      std::this_thread::sleep_for(test.delay);
      ASSERT_EQ(::write(writer.get(), "x", 1), 1);
    });
    EXPECT_TRUE(loop.runUntil([&] { return handled > 0; }, 10s)) << test.delay.count();
    sender.join();
    loop.runUntil([] { return false; }, 20ms);  // nothing more arrives
    EXPECT_EQ(handled, 1) << test.delay.count();
    EXPECT_FALSE(askedElsewhere);
    loop.unwatch(watch);
  }
}

}  // namespace
}  // namespace varno
