#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace varno {

// The stream of incoming message texts a transport hands to its reader: each element is the
// text of exactly one JSON-RPC message, without framing. Producers push and finally finish();
// one consumer takes elements in order. Thread-safe.
//
// Instead of taking elements with next(), the consumer may be given as a function: from then
// on each element is handed to it on the producer's own thread as it is pushed (what was queued
// before first, in order), and the end as nullopt, exactly once. Calls never overlap.
class MessageStream {
 public:
  using Consumer = std::function<void(std::optional<std::string>)>;

  void push(std::string message) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      if (!consumer_ || delivering_) {
        queue_.push_back(std::move(message));
        changed_.notify_all();
        return;
      }
      delivering_ = true;
    }
    consumer_(std::move(message));
    deliverQueued();
  }

  // Ends the stream: the consumer gets what is queued, then nullopt. Idempotent.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
      if (!consumer_ || delivering_) {
        changed_.notify_all();
        return;
      }
      delivering_ = true;
    }
    deliverQueued();
  }

  // Switches to delivery through `consumer` (once, before or while elements arrive).
  void setConsumer(Consumer consumer) {
    {
      std::lock_guard lock(mutex_);
      consumer_ = std::move(consumer);
      if (delivering_) return;
      delivering_ = true;
    }
    deliverQueued();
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

  // Called by whoever set delivering_: hands over what others queued meanwhile, and the end
  // once, then gives the turn back.
  void deliverQueued() {
    for (;;) {
      std::optional<std::string> element;
      bool end = false;
      {
        std::lock_guard lock(mutex_);
        element = popLocked();
        if (!element) {
          if (!finished_ || endDelivered_) {
            delivering_ = false;
            return;
          }
          endDelivered_ = true;
          end = true;
        }
      }
      if (end) {
        consumer_(std::nullopt);
        std::lock_guard lock(mutex_);
        delivering_ = false;
        return;
      }
      consumer_(std::move(element));
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool finished_ = false;
  Consumer consumer_;
  bool delivering_ = false;  // someone is handing elements to the consumer
  bool endDelivered_ = false;
};

}  // namespace varno
