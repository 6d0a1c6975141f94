#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// Runs blocking network fetches one after another on a worker thread and hands each result to
// the main-thread dispatcher as it arrives, so the main thread never waits on the network and
// sees every result in order. Made and used on the main thread.
class SequentialFetches {
 public:
  // Runs on the worker; returns the work that applies its result on the main thread.
  using Job = std::function<std::function<void()>()>;

  explicit SequentialFetches(Dispatcher& main);
  // Waits for the fetch under way; results not applied yet are dropped.
  ~SequentialFetches();
  SequentialFetches(const SequentialFetches&) = delete;
  SequentialFetches& operator=(const SequentialFetches&) = delete;

  // Starts the jobs in order on a worker of their own; `done` runs on the main thread after the
  // last result was applied.
  void run(std::vector<Job> jobs, std::function<void()> done = {});

  // Waits until every worker has finished (their results still have to go through the
  // dispatcher). For tests and for shutting down.
  void waitForWorkers();

 private:
  struct Liveness {
    std::mutex mutex;
    bool alive = true;
  };

  Dispatcher& main_;
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
  std::vector<std::thread> workers_;
};

}  // namespace varno
