/*
 * Settles which thread answers a request by letting its state leave `waiting` just once, under the
 * request's mutex; whoever makes that change owns the answer. The registry holds weak references,
 * so it never keeps a finished request alive.
 */
#include "Managers/Vault/RequestPickUp.hpp"

#include <algorithm>

namespace varno {

bool RequestPickUp::take() {
  std::lock_guard lock(mutex_);
  if (state_ != State::waiting) return false;
  state_ = State::taken;
  changed_.notify_all();
  return true;
}

std::optional<SecretResponse> RequestPickUp::awaitTaking(std::chrono::steady_clock::duration limit,
                                                         const SecretResponse& late) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a request settled before the wait began.
  changed_.wait_for(lock, limit, [this] { return state_ != State::waiting; });
  if (state_ != State::waiting) return std::nullopt;  // taken, or answered by giveUp()
  state_ = State::givenUp;
  return late;
}

void RequestPickUp::giveUp(const SecretResponse& answer) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::waiting) return;
    state_ = State::givenUp;
    changed_.notify_all();
  }
  // Outside the lock, so a slow reply does not block `take` or `awaitTaking`.
  reply_(answer);
}

std::shared_ptr<RequestPickUp> RequestPickUps::open(RequestPickUp::Reply reply) {
  auto pickUp = std::make_shared<RequestPickUp>(std::move(reply));
  std::optional<SecretResponse> closed;
  {
    // Checking and adding under one lock means a request either sees the closing or is in the list
    // that `close` empties.
    std::lock_guard lock(mutex_);
    closed = closed_;
    if (!closed) {
      std::erase_if(open_, [](const auto& entry) { return entry.expired(); });
      open_.push_back(pickUp);
    }
  }
  if (closed) pickUp->giveUp(*closed);
  return pickUp;
}

void RequestPickUps::giveUpAll(const SecretResponse& answer) {
  // Strong references keep the requests alive while they are answered without the registry's lock.
  std::vector<std::shared_ptr<RequestPickUp>> alive;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : open_) {
      if (auto pickUp = entry.lock()) alive.push_back(std::move(pickUp));
    }
    open_.clear();
  }
  for (const auto& pickUp : alive) pickUp->giveUp(answer);
}

void RequestPickUps::close(const SecretResponse& answer) {
  {
    std::lock_guard lock(mutex_);
    // Set before giving up the open ones; the other way round, a request opened in between would
    // be missed.
    closed_ = answer;
  }
  giveUpAll(answer);
}

}  // namespace varno
