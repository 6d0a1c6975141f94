#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace varno {

// Runs an action on a thread of its own once a time limit passes, unless it is disarmed
// first. Exactly one of the two wins, so a caller can tell whether the limit cut its work off.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> onExpiry);
  // Disarms and joins.
  ~Watchdog();

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Stops the watchdog. True when it had not fired; false when the action ran or is running,
  // in which case this waits until the action has finished.
  bool disarm();

 private:
  void run(std::chrono::steady_clock::time_point deadline);

  std::function<void()> onExpiry_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: starts once the fields above exist
};

}  // namespace varno
