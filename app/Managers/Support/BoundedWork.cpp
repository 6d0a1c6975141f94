/*
 * Queues jobs behind a mutex and starts a thread for a new job only while fewer than the maximum
 * serve. Each thread takes jobs from the front until the queue is empty, posting every completion
 * to the dispatcher, then records its id so that a later start() can join it. With a bound of 2
 * and three long jobs, the third stays queued until one thread comes back for it.
 */
#include "Managers/Support/BoundedWork.hpp"

#include <system_error>

#include "Managers/Support/AppLog.hpp"

namespace varno {

BoundedWork::BoundedWork(Dispatcher& dispatcher, std::size_t maxThreads, StartThread startThread)
    : dispatcher_(dispatcher),
      maxThreads_(maxThreads > 0 ? maxThreads : 1),
      startThread_(startThread ? std::move(startThread)
                               : StartThread([](std::function<void()> body) {
                                   return std::thread(std::move(body));
                                 })),
      lifetime_(std::make_shared<Lifetime>(Lifetime{this})) {}

BoundedWork::~BoundedWork() {
  waitForWorkers();
  lifetime_->owner = nullptr;
}

void BoundedWork::start(Job job, std::function<void()> notStarted) {
  ++pending_;
  // Runs before the lock is taken, since reap() locks the same mutex.
  reap();
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (serving_ >= maxThreads_) return;
  // Counted before it runs: a thread that starts serves until the queue is empty.
  ++serving_;
  try {
    std::thread thread = startThread_([this] { serve(); });
    // The mutex is still held here, so the new thread can neither take a job nor record its end
    // before its handle is in the map.
    threads_.emplace(thread.get_id(), std::move(thread));
    return;
  } catch (const std::system_error& error) {
    --serving_;
    // A thread that runs takes the work up in its turn.
    if (serving_ > 0) return;
    // The lock was held since the push, so the last job is still this one.
    jobs_.pop_back();
    lock.unlock();
    appLog(std::string("A worker thread could not be started: ") + error.what());
  }
  --pending_;
  if (notStarted) notStarted();
}

void BoundedWork::serve() {
  std::weak_ptr<Lifetime> alive = lifetime_;
  while (true) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        --serving_;
        ended_.push_back(std::this_thread::get_id());
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    auto completion = job();
    dispatcher_.post([alive, completion = std::move(completion)]() mutable {
      const auto lifetime = alive.lock();
      if (!lifetime || !lifetime->owner) return;
      --lifetime->owner->pending_;
      completion();
    });
  }
}

void BoundedWork::reap() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    for (const auto id : ended_) {
      if (const auto found = threads_.find(id); found != threads_.end()) {
        ended.push_back(std::move(found->second));
        threads_.erase(found);
      }
    }
    ended_.clear();
  }
  // Joined outside the lock; these threads have already recorded their end and need the mutex no
  // more.
  for (auto& thread : ended) thread.join();
}

void BoundedWork::waitForWorkers() {
  // A thread ends only with the queue empty; it may have taken jobs asked for meanwhile.
  while (true) {
    std::map<std::thread::id, std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
      ended_.clear();
    }
    if (threads.empty()) return;
    // Joined without the mutex, which a serving thread needs to finish. The next pass clears the
    // ids recorded meanwhile.
    for (auto& [id, thread] : threads) thread.join();
  }
}

}  // namespace varno
