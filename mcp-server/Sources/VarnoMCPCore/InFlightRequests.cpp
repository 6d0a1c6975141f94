/*
 * Counts requests around detached threads: start raises the count, and each finished run lowers
 * it, waking waitUntilIdle at zero.
 */
#include "VarnoMCPCore/InFlightRequests.hpp"

#include <system_error>
#include <thread>

namespace varno {

void InFlightRequests::start(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    // Counted before the thread exists, or waitUntilIdle could see zero while a request is about
    // to run.
    ++state_->running;
  }
  auto run = [state = state_, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // A request's own errors are answered by its handler; nothing may escape a thread.
    }
    std::lock_guard lock(state->mutex);
    if (--state->running == 0) state->idle.notify_all();
  };
  try {
    // The thread gets a copy, so run still holds the work for the fallback.
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
}

bool InFlightRequests::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [&] { return state_->running == 0; });
}

std::size_t InFlightRequests::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace varno
