#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "QuorlMCPOps/TaskScheduler.hpp"

namespace varno {

// A TaskScheduler on one thread of its own and the steady clock. Tasks run one after another
// on that thread, outside the scheduler's lock, so a task may schedule or cancel others.
// Destroying the scheduler drops the tasks that have not run and joins the thread (a task that
// is running is waited for).
class ThreadTaskScheduler final : public TaskScheduler {
 public:
  ThreadTaskScheduler();
  ~ThreadTaskScheduler() override;

  ThreadTaskScheduler(const ThreadTaskScheduler&) = delete;
  ThreadTaskScheduler& operator=(const ThreadTaskScheduler&) = delete;

  // A delay too long for the clock is treated as "never" within the life of the process.
  TaskId scheduleAfter(std::chrono::milliseconds delay, Task task) override;
  bool cancel(TaskId id) override;
  // Starts the thread ahead of the first task.
  void prepare() override;

 private:
  using Clock = std::chrono::steady_clock;
  using Key = std::pair<Clock::time_point, TaskId>;  // due time, then order of scheduling

  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, Task> tasks_;
  std::map<TaskId, Clock::time_point> dueById_;
  TaskId nextId_ = 1;
  // When the thread wakes by itself next: max while it waits for a change, min while it is
  // awake (it looks at the tasks again before it waits). A task due later needs no wake-up.
  Clock::time_point wakeAt_ = Clock::time_point::min();
  bool stopping_ = false;
  std::thread thread_;  // started by prepare() or the first scheduleAfter, under the lock
};

}  // namespace varno
