#include "QuorlMCPOps/ThreadTaskScheduler.hpp"

#include <system_error>

#include "QuorlMCPOps/SteadyDeadline.hpp"

namespace varno {

ThreadTaskScheduler::ThreadTaskScheduler() = default;

ThreadTaskScheduler::~ThreadTaskScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
    dueById_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TaskScheduler::TaskId ThreadTaskScheduler::scheduleAfter(std::chrono::milliseconds delay,
                                                         Task task) {
  const auto due = steadyDeadlineAfter(delay);
  TaskId id = 0;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    if (stopping_) return id;
    tasks_.emplace(Key{due, id}, std::move(task));
    dueById_.emplace(id, due);
    // The thread starts with the first task: a process that never schedules one (a router
    // that never warms a child) pays nothing for it at start.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    // An idle timer put back on every call would otherwise wake the thread each time.
    wake = due < wakeAt_;
  }
  if (wake) changed_.notify_all();
  return id;
}

bool ThreadTaskScheduler::cancel(TaskId id) {
  std::lock_guard lock(mutex_);
  const auto found = dueById_.find(id);
  if (found == dueById_.end()) return false;
  tasks_.erase(Key{found->second, id});
  dueById_.erase(found);
  return true;
}

void ThreadTaskScheduler::prepare() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // The first task tries again.
  }
}

void ThreadTaskScheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wakeAt_ = Clock::time_point::max();
      changed_.wait(lock);
      wakeAt_ = Clock::time_point::min();
      continue;
    }
    const auto first = tasks_.begin();
    // A copy: wait_until reads the time again after waking, and a cancel() during the wait
    // frees the map node that holds it.
    const Clock::time_point due = first->first.first;
    if (due > Clock::now()) {
      wakeAt_ = due;
      if (due == Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, due);
      }
      wakeAt_ = Clock::time_point::min();
      continue;
    }
    Task task = std::move(first->second);
    dueById_.erase(first->first.second);
    tasks_.erase(first);
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own failures; one that throws must not end the timer thread.
    }
    task = nullptr;  // whatever the task holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace varno
