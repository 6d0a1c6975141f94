#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// Runs blocking work on at most `maxThreads` threads of its own, in the order it was asked for,
// and hands each result to the main thread through the dispatcher. Work beyond the bound waits
// for a thread to be free, so however much is asked at once the threads stay few. A thread that
// cannot be started leaves its work to one that runs; when none runs, the work is not done and
// its `notStarted` runs at once instead of its `done`, before run() returns, so that what the work
// held is let go before anything else can wait for it. Belongs to the main thread: ask for work
// and destroy it there. Results that arrive after it went away are dropped, and going away waits
// for every thread.
class BoundedWork {
 public:
  // How a thread is started (std::thread unless replaced); it may throw std::system_error.
  using StartThread = std::function<std::thread(std::function<void()>)>;

  BoundedWork(Dispatcher& dispatcher, std::size_t maxThreads, StartThread startThread = {});
  ~BoundedWork();
  BoundedWork(const BoundedWork&) = delete;
  BoundedWork& operator=(const BoundedWork&) = delete;

  // Runs `work` on a thread, then `done` with its result on the dispatcher's thread; or
  // `notStarted` at once when no thread could take it. `work` must not throw.
  template <typename Work, typename Done>
  void run(Work work, Done done, std::function<void()> notStarted) {
    start(
        [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
          auto result = work();
          return [done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
          };
        },
        std::move(notStarted));
  }

  // Whether work was asked for whose result has not been handed over yet.
  bool busy() const { return pending_ > 0; }

  // Blocks until all work asked for so far is done and its threads have ended.
  void waitForWorkers();

 private:
  using Job = std::function<std::function<void()>()>;
  struct Lifetime {
    BoundedWork* owner;
  };

  void start(Job job, std::function<void()> notStarted);
  void serve();
  // Joins the threads that have ended.
  void reap();

  Dispatcher& dispatcher_;
  const std::size_t maxThreads_;
  StartThread startThread_;
  std::shared_ptr<Lifetime> lifetime_;
  // Asked for and not handed over yet; main thread.
  std::size_t pending_ = 0;

  std::mutex mutex_;
  std::deque<Job> jobs_;
  // Threads that serve jobs now, and the ones that ended and wait to be joined.
  std::size_t serving_ = 0;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> ended_;
};

}  // namespace varno
