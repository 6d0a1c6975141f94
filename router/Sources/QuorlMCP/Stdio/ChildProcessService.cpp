#include "QuorlMCP/Stdio/ChildProcessService.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "QuorlMCP/Stdio/ChildProcessState.hpp"

namespace varno {
namespace {
constexpr std::chrono::milliseconds kPollInterval(50);
}

ChildProcessService& ChildProcessService::instance() {
  static ChildProcessService service;
  return service;
}

ChildProcessService::ChildProcessService() : thread_([this] { loop(); }) {}

ChildProcessService::~ChildProcessService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ChildProcessService::run(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  std::future<void> done = task.get_future();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(task));
  }
  wake_.notify_all();
  done.get();
}

void ChildProcessService::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job));
  }
  wake_.notify_all();
}

void ChildProcessService::adopt(std::shared_ptr<ChildProcess::State> child,
                                std::chrono::steady_clock::time_point killAt) {
  {
    std::lock_guard lock(mutex_);
    dying_.push_back(Dying{std::move(child), killAt});
  }
  wake_.notify_all();
}

void ChildProcessService::loop() {
  // Signals are taken by whichever thread the program chose; this one only forks and reaps.
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);

  std::unique_lock lock(mutex_);
  while (true) {
    while (!jobs_.empty()) {
      std::packaged_task<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    pollDying();
    // At exit, children still dying get the rest of their grace before this thread ends (its
    // end would SIGKILL every child it forked, through the parent-death signal).
    if (stopping_ && dying_.empty()) return;
    if (dying_.empty()) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty() || !dying_.empty(); });
    } else {
      wake_.wait_for(lock, kPollInterval, [&] { return !jobs_.empty(); });
    }
  }
}

// Called with mutex_ held; touches only the children's own locks and non-blocking calls.
void ChildProcessService::pollDying() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(dying_, [&](Dying& dying) {
    ChildProcess::State& child = *dying.child;
    std::lock_guard childLock(child.mutex);
    // What the stopped child started goes with it.
    child.killGroupRemainsLocked();
    if (child.reapLocked()) return true;
    if (!dying.killed && now >= dying.killAt) {
      child.signalLocked(SIGKILL);
      dying.killed = true;
    }
    return false;
  });
}

}  // namespace varno
