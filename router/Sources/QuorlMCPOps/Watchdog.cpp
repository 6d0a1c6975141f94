/*
 * Waits on its own thread for a deadline or a disarm, whichever takes the mutex first.
 */
#include "QuorlMCPOps/Watchdog.hpp"

#include "QuorlMCPOps/SteadyDeadline.hpp"

namespace varno {

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)),
      thread_([this, deadline = steadyDeadlineAfter(limit)] { run(deadline); }) {}

Watchdog::~Watchdog() { disarm(); }

bool Watchdog::disarm() {
  bool fired = false;
  {
    std::lock_guard lock(mutex_);
    fired = fired_;
    disarmed_ = true;
  }
  changed_.notify_all();
  // Never call this from the expiry action: the thread would be joining itself.
  if (thread_.joinable()) thread_.join();
  return !fired;
}

void Watchdog::run(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock, [&] { return disarmed_; });
    } else {
      changed_.wait_until(lock, deadline, [&] { return disarmed_; });
    }
    if (disarmed_) return;
    fired_ = true;
  }
  // Runs outside the lock, so a concurrent disarm() can read fired_ and then wait in join().
  onExpiry_();
}

}  // namespace varno
