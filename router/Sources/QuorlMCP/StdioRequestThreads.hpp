#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace varno {

// The request threads of an MCP program on standard input and output. Each request (or other
// long job, such as a reload) runs on a thread of its own, and those still running are counted,
// so that at end of input the program can answer what it already has before it stops. A request
// may wait on a child server for a long time, so the wait is bounded and the threads are
// detached, not joined.
class StdioRequestThreads {
 public:
  StdioRequestThreads() : state_(std::make_shared<State>()) {}
  StdioRequestThreads(const StdioRequestThreads&) = delete;
  StdioRequestThreads& operator=(const StdioRequestThreads&) = delete;

  // Starts `work` on a new thread; runs it on the calling thread when no thread can be made,
  // so the request is still answered. Nothing `work` throws escapes. Whatever `work` holds is
  // let go before it counts as done.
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
