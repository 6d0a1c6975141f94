/*
 * Runs ThreadTaskScheduler and Watchdog against the real clock. Their callbacks run apart from the
 * test body, so what they touch is an atomic, a promise or a vector under a mutex. Where a
 * callback must run, the test waits with a generous limit; where it must not, the test sleeps past
 * the delay, cancels or disarms, then checks that nothing was recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "OpsTestSupport.hpp"
#include "QuorlMCPOps/ThreadTaskScheduler.hpp"
#include "QuorlMCPOps/Watchdog.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

TEST(ThreadTaskScheduler, RunsDueTasksInOrderAndSkipsCancelledOnes) {
  ThreadTaskScheduler scheduler;
  std::mutex mutex;
  std::vector<int> ran;
  // `value` is copied because the parameter is gone once `record` returns; the mutex and the
  // vector are shared by reference.
  auto record = [&](int value) {
    return [&, value] {
      std::lock_guard lock(mutex);
      ran.push_back(value);
    };
  };
  // Far enough ahead that a loaded machine cannot make the later, shorter delays due after it.
  scheduler.scheduleAfter(500ms, record(3));
  // Due between 1 and 2, so a cancel that failed to take effect would show up as 99 in the middle
  // of the result.
  const auto cancelled = scheduler.scheduleAfter(20ms, record(99));
  scheduler.scheduleAfter(0ms, record(1));
  scheduler.scheduleAfter(30ms, record(2));
  EXPECT_TRUE(scheduler.cancel(cancelled));
  // Cancelling the same handle again reports false, since there is nothing left to remove.
  EXPECT_FALSE(scheduler.cancel(cancelled));

  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return ran.size() == 3;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadTaskScheduler, ATaskMayScheduleAnotherAndFarDelaysNeverFire) {
  ThreadTaskScheduler scheduler;
  std::promise<void> second;
  // The inner call comes from within a running task, so it would hang if the scheduler held a
  // non-recursive lock while running tasks.
  scheduler.scheduleAfter(0ms, [&] { scheduler.scheduleAfter(1ms, [&] { second.set_value(); }); });
  EXPECT_EQ(second.get_future().wait_for(20s), std::future_status::ready);

  std::atomic<bool> fired = false;
  // Added plainly to a nanosecond clock's current time, this delay would overflow and could land
  // in the past, making the task due at once.
  const auto never =
      scheduler.scheduleAfter(std::chrono::milliseconds::max(), [&] { fired = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(scheduler.cancel(never));
}

// Its thread started ahead of any task: the first task still runs (its arrival wakes the waiting
// thread), and a scheduler that never got one still ends.
TEST(ThreadTaskScheduler, APreparedSchedulerRunsItsFirstTaskAndEndsWithoutOne) {
  { ThreadTaskScheduler().prepare(); }
  ThreadTaskScheduler scheduler;
  scheduler.prepare();
  scheduler.prepare();
  std::promise<void> ran;
  scheduler.scheduleAfter(0ms, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
}

TEST(ThreadTaskScheduler, DestructionDropsPendingTasks) {
  std::atomic<bool> fired = false;
  {
    ThreadTaskScheduler scheduler;
    scheduler.scheduleAfter(50ms, [&] { fired = true; });
  }
  // Twice the task's delay, so a task that survived its scheduler would have had time to fire.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fired);
}

TEST(Watchdog, FiresOnceWhenNotDisarmedInTime) {
  std::atomic<int> fired = 0;
  Watchdog watchdog(10ms, [&] { ++fired; });
  ASSERT_TRUE(eventually([&] { return fired == 1; }));
  // False tells the caller that the callback was not prevented.
  EXPECT_FALSE(watchdog.disarm());
  EXPECT_EQ(fired, 1);
}

TEST(Watchdog, DisarmedInTimeNeverFires) {
  std::atomic<int> fired = 0;
  {
    Watchdog watchdog(std::chrono::milliseconds::max(), [&] { ++fired; });
    EXPECT_TRUE(watchdog.disarm());
  }
  {
    Watchdog watchdog(20s, [&] { ++fired; });
  }  // the destructor disarms too
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace varno
