#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// Runs blocking work (a harvest, a registry request) on a thread of its own and hands the
// result to the main thread through the dispatcher. Belongs to the main thread: start work and
// destroy it there. Results that arrive after it went away are dropped, and going away joins
// every worker, so an owner that holds it as its last member never sees a result after its own
// end.
class BackgroundWork {
 public:
  explicit BackgroundWork(Dispatcher& dispatcher);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Runs `work` on a worker thread, then `done` with its result on the dispatcher's thread.
  // `work` must not throw.
  template <typename Work, typename Done>
  void run(Work work, Done done) {
    start([work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
      auto result = work();
      return [done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      };
    });
  }

  // Runs `work` on the dispatcher's thread after the work queued there, unless this went away
  // first.
  void later(std::function<void()> work);

  // Whether a worker was started whose result has not been handed over yet.
  bool busy() const { return !workers_.empty(); }

  // Blocks until every worker started so far has posted its result.
  void waitForWorkers();

 private:
  struct Lifetime {
    BackgroundWork* owner;
  };

  void start(std::function<std::function<void()>()> job);
  void finished(std::uint64_t worker);

  Dispatcher& dispatcher_;
  std::map<std::uint64_t, std::thread> workers_;
  std::uint64_t nextWorker_ = 1;
  std::shared_ptr<Lifetime> lifetime_;
};

}  // namespace varno
