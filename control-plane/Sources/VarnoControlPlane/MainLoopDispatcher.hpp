#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The main loop of a program without a GUI event loop: run() executes posted work and timers on
// the calling thread, one item after another, until quit(). post, postAfter, cancel and quit may
// be called from any thread.
class MainLoopDispatcher final : public Dispatcher {
 public:
  void post(Work work) override;
  DispatchToken postAfter(Duration delay, Work work) override;
  void cancel(DispatchToken token) override;

  // Runs work as it falls due until quit() is called; work still queued then stays queued for a
  // later run(). Work due at the same moment runs in the order it was posted.
  void run();
  // Makes run() return after the work it is running now.
  void quit();

 private:
  using Clock = std::chrono::steady_clock;
  // Ordered by due time, then by posting order.
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextId_ = 1;
  std::map<Key, Work> queue_;
  bool quitting_ = false;
};

}  // namespace varno
