#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace varno {

// How long requests still running when input ends may take to be answered before an MCP program
// stops anyway: a client that writes its requests and closes its end still gets its answers,
// while a request stuck on a hung child or an unreachable server cannot keep the process alive
// for long.
inline constexpr std::chrono::seconds kDrainLimitAtEndOfInput{5};

// The request threads of an MCP program on standard input and output. Each request (or other
// long job, such as a reload) runs on a thread of its own, and those still running are counted,
// so that at end of input the program can answer what it already has before it stops. A request
// may wait on a child server for a long time, so no request ever waits for another one's
// thread: when no thread is free a new one is made. Threads that finish stay parked for a while
// and take the next request, which spares every request the cost of making a thread. The wait at
// the end is bounded and the threads are detached, not joined.
class StdioRequestThreads {
 public:
  // How long a finished thread waits for more work before it ends.
  static constexpr std::chrono::seconds kParkedLimit{30};

  StdioRequestThreads() : state_(std::make_shared<State>()) {}
  StdioRequestThreads(const StdioRequestThreads&) = delete;
  StdioRequestThreads& operator=(const StdioRequestThreads&) = delete;

  // Starts `work` on a parked thread or a new one; runs it on the calling thread when no thread
  // can be made, so the request is still answered. Nothing `work` throws escapes. Whatever
  // `work` holds is let go before it counts as done.
  void start(std::function<void()> work);

  // Waits until nothing runs or `limit` has passed; true when nothing runs.
  bool waitUntilIdle(std::chrono::milliseconds limit);

  std::size_t running() const;

 private:
  // Shared with the threads, so a thread still busy as the process ends never sees it freed.
  struct State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable workArrived;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;  // started and not yet done, queued ones included
    std::size_t parked = 0;   // threads waiting for work right now
  };

  static void runOne(State& state, std::function<void()>&& work);
  static void serve(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace varno
