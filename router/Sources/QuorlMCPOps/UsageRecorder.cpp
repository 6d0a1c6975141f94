#include "QuorlMCPOps/UsageRecorder.hpp"

#include <limits>
#include <system_error>
#include <utility>

namespace varno {

void UsageRecorder::write(const Pending& batch) {
  for (const auto& [root, counts] : batch) {
    const StoreManager store(root);
    for (const auto& [tool, delta] : counts) store.recordToolUse(tool, delta);
  }
}

UsageRecorder::~UsageRecorder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  noted_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UsageRecorder::record(const StoreManager& store, const std::string& toolName) {
  record(store.rootURL(), toolName);
}

void UsageRecorder::record(const std::filesystem::path& root, const std::string& toolName) {
  if (toolName.empty()) return;
  bool writeHere = false;
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = pending_.empty();
    auto& count = pending_[root][toolName];
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;
    // No thread to be had: count on the caller's time instead.
    writeHere = !startThreadLocked();
  }
  if (writeHere) {
    flush();
    return;
  }
  // The thread waits for the first use of a batch; later ones join it without a wake-up.
  if (first) noted_.notify_one();
}

bool UsageRecorder::startThreadLocked() {
  if (thread_.joinable() || stopping_) return true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void UsageRecorder::prepare() {
  std::lock_guard lock(mutex_);
  (void)startThreadLocked();
}

void UsageRecorder::flush() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    // Nothing to hand the work to: write here.
    auto batch = std::exchange(pending_, {});
    lock.unlock();
    write(batch);
    return;
  }
  hurry_ = true;
  noted_.notify_all();
  written_.wait(lock, [&] { return pending_.empty() && !writing_; });
  hurry_ = false;
}

void UsageRecorder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    noted_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, with nothing left to write
    noted_.wait_for(lock, gatherTime_, [&] { return stopping_ || hurry_; });
    hurry_ = false;
    auto batch = std::exchange(pending_, {});
    writing_ = true;
    lock.unlock();
    write(batch);
    lock.lock();
    writing_ = false;
    if (pending_.empty()) written_.notify_all();
  }
}

}  // namespace varno
