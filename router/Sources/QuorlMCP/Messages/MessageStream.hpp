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
#include <utility>
#include <variant>

#include "QuorlMCP/Messages/JSONRPCID.hpp"

namespace varno {

// A message the transport received and could not hand on (one past its size limit): the request
// it answered, when its start named one, and why it was lost.
struct LostMessage {
  std::optional<JSONRPCID> id;
  std::string reason;
};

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
//
// A transport may also report, in its place among the messages, a message it lost
// (pushLost); the reader hears of it through its lost-message handler, in order with the
// messages around it. Without a handler it is passed over.
class MessageStream {
 public:
  using Consumer = std::function<void(std::optional<std::string>)>;
  using LostHandler = std::function<void(LostMessage)>;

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
        queue_.emplace_back(std::move(message));
        changed_.notify_all();
        return;
      }
      delivering_ = true;
    }
    consumer_(std::move(message));
    deliverQueued();
  }

  // Reports a lost message where it stands among the others.
  void pushLost(LostMessage lost) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      if (!consumer_ || delivering_) {
        queue_.emplace_back(std::move(lost));
        changed_.notify_all();
        return;
      }
      delivering_ = true;
    }
    handleLost(std::move(lost));
    deliverQueued();
  }

  // Who hears of lost messages; set before the elements are taken.
  void setLostHandler(LostHandler handler) {
    std::lock_guard lock(mutex_);
    lostHandler_ = std::move(handler);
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
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
      if (queue_.empty() || std::holds_alternative<std::string>(queue_.front())) {
        return popLocked();
      }
      LostMessage lost = std::get<LostMessage>(std::move(queue_.front()));
      queue_.pop_front();
      lock.unlock();
      handleLost(std::move(lost));
      lock.lock();
    }
  }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  using Element = std::variant<std::string, LostMessage>;

  std::optional<std::string> popLocked() {
    std::optional<Element> element = popElementLocked();
    if (!element) return std::nullopt;
    return std::get<std::string>(std::move(*element));
  }

  std::optional<Element> popElementLocked() {
    if (queue_.empty()) return std::nullopt;
    Element front = std::move(queue_.front());
    queue_.pop_front();
    if (const std::string* text = std::get_if<std::string>(&front)) {
      queuedBytes_ -= text->size();
      changed_.notify_all();  // room for a producer that waits
    }
    return front;
  }

  void handleLost(LostMessage lost) {
    LostHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = lostHandler_;
    }
    if (handler) handler(std::move(lost));
  }

  // Called by whoever set delivering_: hands over what others queued meanwhile, and the end
  // once, then gives the turn back.
  void deliverQueued() {
    for (;;) {
      std::optional<Element> element;
      bool end = false;
      {
        std::lock_guard lock(mutex_);
        element = popElementLocked();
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
      if (LostMessage* lost = std::get_if<LostMessage>(&*element)) {
        handleLost(std::move(*lost));
      } else {
        consumer_(std::get<std::string>(std::move(*element)));
      }
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t maxQueuedBytes_;
  std::deque<Element> queue_;
  std::size_t queuedBytes_ = 0;
  bool finished_ = false;
  Consumer consumer_;
  LostHandler lostHandler_;
  bool delivering_ = false;  // someone is handing elements to the consumer
  bool endDelivered_ = false;
};

}  // namespace varno
