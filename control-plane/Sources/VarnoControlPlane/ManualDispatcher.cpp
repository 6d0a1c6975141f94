/*
 * Holds work in a map sorted by due time and id, and runs it only inside advance(), on the thread
 * that calls it. The lock covers each look at the queue and is released around the work itself.
 */
#include "VarnoControlPlane/ManualDispatcher.hpp"

namespace varno {

void ManualDispatcher::post(Work work) { postAfter(Duration::zero(), std::move(work)); }

DispatchToken ManualDispatcher::postAfter(Duration delay, Work work) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  // A negative delay counts as zero, so work is never due before the current fake time.
  const auto due = now_ + (delay > Duration::zero() ? delay : Duration::zero());
  queue_.emplace(Key{due, id}, std::move(work));
  return DispatchToken(id);
}

void ManualDispatcher::cancel(DispatchToken token) {
  if (!token) return;
  std::lock_guard lock(mutex_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->first.second == token.id()) {
      queue_.erase(it);
      return;
    }
  }
}

ManualDispatcher::TimePoint ManualDispatcher::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualDispatcher::advance(Duration span) {
  TimePoint target;
  {
    std::lock_guard lock(mutex_);
    // The end of the span is fixed before any work runs.
    target = now_ + (span > Duration::zero() ? span : Duration::zero());
  }
  for (;;) {
    Work work;
    {
      std::lock_guard lock(mutex_);
      auto first = queue_.begin();
      if (first == queue_.end() || first->first.first > target) {
        now_ = target;
        return;
      }
      // The clock stops at each due time, so delays posted by the work count from there. During
      // advance(10) from 0, work due at 3 that posts with delay 4 gets 7 and runs in this call;
      // with delay 8 it gets 11 and waits.
      if (first->first.first > now_) now_ = first->first.first;
      work = std::move(first->second);
      queue_.erase(first);
    }
    // Run outside the lock: the work may post or cancel.
    if (work) work();
  }
}

std::size_t ManualDispatcher::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace varno
