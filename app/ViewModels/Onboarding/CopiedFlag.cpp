/*
 * Turns the flag on at a copy and off by timer, notifying observers both times.
 */
#include "ViewModels/Onboarding/CopiedFlag.hpp"

#include <algorithm>
#include <memory>

namespace varno {

CopiedFlag::~CopiedFlag() {
  for (const auto token : timers_) dispatcher_.cancel(token);
}

void CopiedFlag::mark() {
  on_ = true;
  observers_.notify();
  // The token exists only once postAfter returns, so the callback reads it through shared storage
  // to drop its own entry.
  auto token = std::make_shared<DispatchToken>();
  *token = dispatcher_.postAfter(duration, [this, token] {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), *token), timers_.end());
    // An earlier copy's timer may already have turned the flag off.
    if (!on_) return;
    on_ = false;
    observers_.notify();
  });
  timers_.push_back(*token);
}

}  // namespace varno
