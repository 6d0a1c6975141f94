/*
 * Starts one thread per job and has that thread post its completion to the dispatcher, where
 * finished() joins it before the completion runs. The posted closures hold a weak pointer to the
 * shared Lifetime record instead of `this`, so they may still be queued when the object is gone.
 */
#include "Managers/Support/BackgroundWork.hpp"

namespace varno {

BackgroundWork::BackgroundWork(Dispatcher& dispatcher)
    : dispatcher_(dispatcher), lifetime_(std::make_shared<Lifetime>(Lifetime{this})) {}

BackgroundWork::~BackgroundWork() {
  waitForWorkers();
  lifetime_->owner = nullptr;
}

void BackgroundWork::waitForWorkers() {
  for (auto& [id, thread] : workers_) thread.join();
  workers_.clear();
}

void BackgroundWork::start(std::function<std::function<void()>()> job) {
  const std::uint64_t worker = nextWorker_++;
  std::weak_ptr<Lifetime> alive = lifetime_;
  workers_.emplace(worker, std::thread([job = std::move(job), alive, worker,
                                        &dispatcher = dispatcher_]() mutable {
    auto completion = job();
    dispatcher.post([alive, worker, completion = std::move(completion)]() mutable {
      const auto lifetime = alive.lock();
      if (!lifetime || !lifetime->owner) return;
      // The worker leaves the map before its completion runs, so a completion that asks busy() no
      // longer counts its own job.
      lifetime->owner->finished(worker);
      completion();
    });
  }));
}

void BackgroundWork::later(std::function<void()> work) {
  std::weak_ptr<Lifetime> alive = lifetime_;
  dispatcher_.post([alive, work = std::move(work)] {
    const auto lifetime = alive.lock();
    if (lifetime && lifetime->owner) work();
  });
}

void BackgroundWork::finished(std::uint64_t worker) {
  // The worker's last act was to post this, so joining it does not wait.
  if (const auto found = workers_.find(worker); found != workers_.end()) {
    found->second.join();
    workers_.erase(found);
  }
}

}  // namespace varno
