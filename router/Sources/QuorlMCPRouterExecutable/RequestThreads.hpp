#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace varno {

// Runs each request (and each reload) on a thread of its own and counts those still running,
// so that at end of input the router can answer what it already has before it stops. A request
// may wait on a child for a long time, so the wait is bounded and the threads are detached.
class RequestThreads {
 public:
  RequestThreads() : state_(std::make_shared<State>()) {}
  RequestThreads(const RequestThreads&) = delete;
  RequestThreads& operator=(const RequestThreads&) = delete;

  // Starts `work` on a new thread; runs it on the calling thread when no thread can be made,
  // so the request is still answered. Nothing `work` throws escapes.
  void start(std::function<void()> work);

  // Waits until nothing runs or `limit` has passed; true when nothing runs.
  bool waitUntilIdle(std::chrono::milliseconds limit);

  std::size_t running() const;

 private:
  // Shared with the threads, so a thread still busy as the process ends never sees it freed.
  struct State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace varno
