/*
 * Passes a handler from the deciding thread to the withdrawing one under a mutex, so it runs
 * whichever side comes first.
 */
#include "VaultBroker/RequestWithdrawal.hpp"

#include <utility>

namespace varno {

void RequestWithdrawal::onWithdrawn(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    if (!withdrawn_) {
      handler_ = std::move(handler);
      return;
    }
  }
  if (handler) handler();
}

bool RequestWithdrawal::isWithdrawn() const {
  std::lock_guard lock(mutex_);
  return withdrawn_;
}

void RequestWithdrawal::withdraw() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (withdrawn_) return;
    withdrawn_ = true;
    handler = std::move(handler_);
  }
  // Called after the lock is released, so a handler may call isWithdrawn() without deadlocking.
  if (handler) handler();
}

}  // namespace varno
