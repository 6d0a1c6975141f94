#include "QuorlMCP/Stdio/StdioRequestThreads.hpp"

#include <system_error>
#include <thread>

namespace varno {

void StdioRequestThreads::start(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->running;
    state_->queue.push_back(std::move(work));
    // Enough parked threads for everything queued: one of them takes it.
    if (state_->parked >= state_->queue.size()) {
      state_->workArrived.notify_one();
      return;
    }
  }
  try {
    std::thread([state = state_] { serve(state); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: answer on this one rather than not at all.
    std::function<void()> next;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return;  // a thread that just parked took it
      next = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    runOne(*state_, std::move(next));
  }
}

void StdioRequestThreads::runOne(State& state, std::function<void()>&& work) {
  try {
    work();
  } catch (...) {
    // Handlers answer their own failures; nothing may leave a thread.
  }
  // Let go of what the work holds (the server's state) before reporting it done, so that once
  // the count is zero no thread can still be tearing that state down.
  work = nullptr;
  std::lock_guard lock(state.mutex);
  if (--state.running == 0) state.idle.notify_all();
}

void StdioRequestThreads::serve(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(state->mutex);
      ++state->parked;
      const bool arrived =
          state->workArrived.wait_for(lock, kParkedLimit, [&] { return !state->queue.empty(); });
      --state->parked;
      if (!arrived) return;
      work = std::move(state->queue.front());
      state->queue.pop_front();
    }
    runOne(*state, std::move(work));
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
