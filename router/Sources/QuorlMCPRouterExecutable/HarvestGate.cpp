/*
 * Limits how many requests run at once and lets one holder at a time have a server, using a
 * counter and a busy set under one mutex. enter refuses immediately, while claim waits; the
 * destructors of Pass and ServerClaim release and wake waiters.
 */
#include "QuorlMCPRouterExecutable/HarvestGate.hpp"

namespace varno {

void HarvestGate::State::release(const std::optional<std::string>& server, bool endsRequest) {
  {
    std::lock_guard lock(mutex);
    if (endsRequest) --running;
    if (server) busy.erase(*server);
  }
  released.notify_all();
}

HarvestGate::Pass::~Pass() {
  if (state_) state_->release(server_, true);
}

HarvestGate::ServerClaim::~ServerClaim() {
  if (state_) state_->release(server_, false);
}

HarvestGate::HarvestGate(std::size_t capacity)
    : capacity_(capacity), state_(std::make_shared<State>()) {}

HarvestGate::Entry HarvestGate::enter(const std::optional<std::string>& server) {
  std::lock_guard lock(state_->mutex);
  if (state_->running >= capacity_) return {std::nullopt, Refusal::full};
  // A failed insert means the server is already held; running is raised only after this check.
  if (server && !state_->busy.insert(*server).second) return {std::nullopt, Refusal::serverBusy};
  ++state_->running;
  return {Pass(state_, server), Refusal::full};
}

HarvestGate::ServerClaim HarvestGate::claim(const std::string& server) {
  std::unique_lock lock(state_->mutex);
  state_->released.wait(lock, [&] { return !state_->busy.contains(server); });
  state_->busy.insert(server);
  return ServerClaim(state_, server);
}

}  // namespace varno
