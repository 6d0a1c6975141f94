#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace varno {

// The stream of incoming message texts a transport hands to its reader: each element is the
// text of exactly one JSON-RPC message, without framing. Producers push and finally finish();
// one consumer takes elements in order. Thread-safe.
class MessageStream {
 public:
  void push(std::string message) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      queue_.push_back(std::move(message));
    }
    changed_.notify_all();
  }

  // Ends the stream: the consumer gets what is queued, then nullopt. Idempotent.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // Blocks until an element arrives (returned) or the stream has ended and is drained (nullopt).
  std::optional<std::string> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
    return popLocked();
  }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::optional<std::string> popLocked() {
    if (queue_.empty()) return std::nullopt;
    std::string front = std::move(queue_.front());
    queue_.pop_front();
    return front;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool finished_ = false;
};

}  // namespace varno
