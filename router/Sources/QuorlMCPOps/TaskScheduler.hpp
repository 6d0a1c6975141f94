#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace varno {

// Runs tasks after a delay. The orchestrator's idle timers go through it, so tests can drive
// time by hand instead of sleeping.
class TaskScheduler {
 public:
  using TaskId = std::uint64_t;
  using Task = std::function<void()>;

  virtual ~TaskScheduler() = default;

  // Runs `task` once `delay` has passed, never on the caller's thread and never while the
  // caller's locks are held by the scheduler. Ids are never 0 and never reused.
  virtual TaskId scheduleAfter(std::chrono::milliseconds delay, Task task) = 0;

  // Drops a task that has not started yet; a running or finished task, or an unknown id, is
  // left alone. Returns whether the task was dropped.
  virtual bool cancel(TaskId id) = 0;

  // Readies what running tasks need, so the first scheduleAfter does not wait for it.
  virtual void prepare() {}
};

}  // namespace varno
