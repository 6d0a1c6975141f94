#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/Eventually.hpp"

namespace varno::testing {

// Holds loopback handlers until the test lets them through, one by one or all at once, so a
// test decides when an answer arrives. It starts open; every wait is bounded, and a test opens
// the gate before its server goes away.
class AnswerGate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Blocks the calling handler until it may answer.
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_ || permits_ > 0; });
    if (!open_ && permits_ > 0) --permits_;
  }
  void allow(std::size_t count) {
    {
      std::lock_guard lock(mutex_);
      permits_ += count;
    }
    changed_.notify_all();
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t permits_ = 0;
  bool open_ = true;
};

// Runs the dispatcher until `condition` holds, for results that worker threads hand over.
inline bool dispatchUntil(ManualDispatcher& dispatcher, const std::function<bool()>& condition) {
  return eventually([&] {
    dispatcher.runPending();
    return condition();
  });
}

}  // namespace varno::testing
