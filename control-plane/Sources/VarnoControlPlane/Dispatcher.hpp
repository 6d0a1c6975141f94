#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace varno {

// Identifies one piece of delayed work so that it can be cancelled. A default token names
// nothing; cancelling it, or a token whose work already ran, does nothing.
class DispatchToken {
 public:
  DispatchToken() = default;
  explicit DispatchToken(std::uint64_t id) : id_(id) {}

  std::uint64_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  friend bool operator==(DispatchToken, DispatchToken) = default;

 private:
  std::uint64_t id_ = 0;
};

// The queue that runs the application's main-thread work one item after another. The desktop
// program backs it with its event loop; tests use ManualDispatcher, whose clock only moves when
// the test says so. Delays are measured on a monotonic clock, so wall-clock changes do not
// shorten or stretch them.
class Dispatcher {
 public:
  using Work = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Dispatcher() = default;

  // Runs `work` on the dispatcher's thread after the work already queued.
  virtual void post(Work work) = 0;

  // Runs `work` on the dispatcher's thread once `delay` has passed, unless it is cancelled.
  virtual DispatchToken postAfter(Duration delay, Work work) = 0;

  // Drops the work of `token` if it has not started yet.
  virtual void cancel(DispatchToken token) = 0;
};

}  // namespace varno
