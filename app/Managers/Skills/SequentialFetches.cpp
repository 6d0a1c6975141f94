/*
 * Each run starts a thread that executes its jobs in order, posting each result and finally `done`
 * to the dispatcher. Worker and posted closures share the liveness record, so closures that
 * outlive the object find it dead and do nothing.
 */
#include "Managers/Skills/SequentialFetches.hpp"

#include <utility>

namespace varno {
namespace {

template <typename Liveness>
bool stillAlive(Liveness& liveness) {
  std::lock_guard lock(liveness.mutex);
  return liveness.alive;
}

}  // namespace

SequentialFetches::SequentialFetches(Dispatcher& main) : main_(main) {}

SequentialFetches::~SequentialFetches() {
  {
    std::lock_guard lock(liveness_->mutex);
    liveness_->alive = false;
  }
  // Joined only after the lock is released: the worker takes the same mutex before each job.
  waitForWorkers();
}

void SequentialFetches::run(std::vector<Job> jobs, std::function<void()> done) {
  workers_.emplace_back([jobs = std::move(jobs), done = std::move(done), liveness = liveness_,
                         &main = main_] {
    for (const auto& job : jobs) {
      if (!stillAlive(*liveness)) return;
      auto apply = job();
      main.post([liveness, apply = std::move(apply)] {
        if (stillAlive(*liveness) && apply) apply();
      });
    }
    main.post([liveness, done] {
      if (stillAlive(*liveness) && done) done();
    });
  });
}

void SequentialFetches::waitForWorkers() {
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

}  // namespace varno
