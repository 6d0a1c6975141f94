/*
 * Keeps work in a map sorted by due time and id; run() takes the earliest item, sleeping until it
 * is due or the queue changes. The mutex guards the queue and the quit flag but is released while
 * work runs.
 */
#include "VarnoControlPlane/MainLoopDispatcher.hpp"

namespace varno {

void MainLoopDispatcher::post(Work work) { postAfter(Duration::zero(), std::move(work)); }

DispatchToken MainLoopDispatcher::postAfter(Duration delay, Work work) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    queue_.emplace(Key{Clock::now() + std::max(delay, Duration::zero()), id}, std::move(work));
  }
  // Wakes run() even if it already waits for a timer, since the new work may be due sooner.
  changed_.notify_all();
  return DispatchToken(id);
}

void MainLoopDispatcher::cancel(DispatchToken token) {
  if (!token) return;
  std::lock_guard lock(mutex_);
  // The map is ordered by due time first, so finding an id takes a scan.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->first.second == token.id()) {
      queue_.erase(it);
      return;
    }
  }
}

void MainLoopDispatcher::run() {
  std::unique_lock lock(mutex_);
  // Reset so that the loop can run again after an earlier quit().
  quitting_ = false;
  while (!quitting_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto first = queue_.begin();
    if (first->first.first > Clock::now()) {
      changed_.wait_until(lock, first->first.first);
      continue;
    }
    Work work = std::move(first->second);
    // Removed before it runs, so cancelling work that has started finds nothing.
    queue_.erase(first);
    // Work runs outside the lock: it may post, cancel or quit.
    lock.unlock();
    if (work) work();
    lock.lock();
  }
}

void MainLoopDispatcher::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
}

}  // namespace varno
