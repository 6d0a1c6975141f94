#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace varno {

// Runs each request on a thread of its own and keeps count of those still running, so the
// program can answer the requests already in hand before it exits at end of input. A request
// may wait on a child server for a long time, so the count is waited on with a bound and the
// threads are not joined.
class InFlightRequests {
 public:
  InFlightRequests() : state_(std::make_shared<State>()) {}
  InFlightRequests(const InFlightRequests&) = delete;
  InFlightRequests& operator=(const InFlightRequests&) = delete;

  // Starts `work` on a new thread. Falls back to running it on the calling thread when no
  // thread can be started, so the request is still answered.
  void start(std::function<void()> work);

  // Waits until no request is running or `limit` has passed; true when none is running.
  bool waitUntilIdle(std::chrono::milliseconds limit);

  std::size_t running() const;

 private:
  // Shared with the running threads, so it outlives this object when a thread is still busy
  // as the process ends.
  struct State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace varno
