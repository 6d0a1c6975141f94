#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "QuorlMCPOps/TaskScheduler.hpp"

namespace varno::testing {

// A TaskScheduler driven by the test: time stands still until advance(), which runs the tasks
// that have come due, in order, on the test's own thread.
class ManualTaskScheduler final : public TaskScheduler {
 public:
  TaskId scheduleAfter(std::chrono::milliseconds delay, Task task) override {
    std::lock_guard lock(mutex_);
    const TaskId id = nextId_++;
    const auto due = delay > std::chrono::milliseconds::zero() ? now_ + delay : now_;
    tasks_.emplace(std::make_pair(due, id), std::move(task));
    return id;
  }

  bool cancel(TaskId id) override {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->first.second == id) {
        tasks_.erase(it);
        return true;
      }
    }
    return false;
  }

  // Moves time forward and runs every task due by then.
  void advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    const auto until = now_ + by;
    while (!tasks_.empty() && tasks_.begin()->first.first <= until) {
      now_ = tasks_.begin()->first.first;
      Task task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      lock.unlock();
      task();
      lock.lock();
    }
    now_ = until;
  }

  std::size_t pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::map<std::pair<std::chrono::milliseconds, TaskId>, Task> tasks_;
  TaskId nextId_ = 1;
};

}  // namespace varno::testing
