#include "QuorlMCP/StdioRequestThreads.hpp"

#include <system_error>
#include <thread>

namespace varno {

void StdioRequestThreads::start(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->running;
  }
  auto run = [state = state_, work = std::move(work)]() mutable {
    try {
      work();
    } catch (...) {
      // Handlers answer their own failures; nothing may leave a thread.
    }
    // Let go of what the work holds (the server's state) before reporting it done, so that once
    // the count is zero no thread can still be tearing that state down.
    work = nullptr;
    std::lock_guard lock(state->mutex);
    if (--state->running == 0) state->idle.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
}

bool StdioRequestThreads::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [&] { return state_->running == 0; });
}

std::size_t StdioRequestThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace varno
