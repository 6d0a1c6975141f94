#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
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
//
// A stream may bound what waits in its queue for next(): a push that would take it past the
// bound waits until the reader has taken enough, the stream is handed to a consumer, or it ends.
// A peer that sends faster than it is read is then held back by its own connection instead of
// filling memory. One message larger than the bound still passes, alone.
class MessageStream {
 public:
  using Consumer = std::function<void(std::optional<std::string>)>;

  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // A producer that cannot be held back (one that must never wait for its reader) keeps the
  // default.
  explicit MessageStream(std::size_t maxQueuedBytes = kUnbounded)
      : maxQueuedBytes_(maxQueuedBytes) {}

  void push(std::string message) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return finished_ || consumer_ || queuedBytes_ == 0 ||
               message.size() <= maxQueuedBytes_ - std::min(queuedBytes_, maxQueuedBytes_);
      });
      if (finished_) return;
      if (!consumer_ || delivering_) {
        queuedBytes_ += message.size();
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
      changed_.notify_all();  // a producer that waits for room delivers on its own now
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
    queuedBytes_ -= front.size();
    changed_.notify_all();  // room for a producer that waits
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
  const std::size_t maxQueuedBytes_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool finished_ = false;
  Consumer consumer_;
  bool delivering_ = false;  // someone is handing elements to the consumer
  bool endDelivered_ = false;
};

}  // namespace varno
