#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "QuorlMCPOps/ThreadTaskScheduler.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;

// The idle timer of a warm child is cancelled and scheduled anew on every call, usually while
// the timer thread is waiting for exactly that task to become due.
TEST(ThreadTaskSchedulerWait, CancellingTheTaskBeingWaitedForKeepsTheTimerWorking) {
  ThreadTaskScheduler scheduler;
  for (int round = 0; round < 20; ++round) {
    const auto far = scheduler.scheduleAfter(1h, [] {});
    std::this_thread::sleep_for(2ms);  // the timer thread is now waiting for `far`
    EXPECT_TRUE(scheduler.cancel(far));
    auto ran = std::make_shared<std::promise<void>>();
    scheduler.scheduleAfter(0ms, [ran] { ran->set_value(); });
    ASSERT_EQ(ran->get_future().wait_for(20s), std::future_status::ready) << "round " << round;
  }
}

}  // namespace
}  // namespace varno
