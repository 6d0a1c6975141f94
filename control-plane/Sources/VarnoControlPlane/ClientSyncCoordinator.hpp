#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// A debounced automatic re-sync of the agent clients after the user's library changes. Each
// trigger restarts the wait, so a burst of triggers leads to one sync pass `debounce` after the
// last one. The pass asks for the current targets and syncs, in order, those that are synced
// or stale. The automatic sync is off only while the defaults key holds the Boolean false; a
// missing key or a value of another type means on.
//
// Used on the dispatcher's thread; the callbacks run there too, one target after another. The
// pending pass holds only a weak reference, so destroying the coordinator leaves nothing to run.
template <typename Target>
class ClientSyncCoordinator {
 public:
  ClientSyncCoordinator(UserDefaults& defaults, Dispatcher& dispatcher, std::string defaultsKey,
                        Dispatcher::Duration debounce, std::function<std::vector<Target>()> targets,
                        std::function<bool(const Target&)> isSyncedOrStale,
                        std::function<void(const Target&)> sync)
      : ClientSyncCoordinator(
            defaults, dispatcher, std::move(defaultsKey), debounce,
            [targets = std::move(targets), isSyncedOrStale = std::move(isSyncedOrStale),
             sync = std::move(sync)] {
              for (const auto& target : targets()) {
                if (isSyncedOrStale(target)) sync(target);
              }
            }) {}

  // The same with a pass of the caller's own, which picks and syncs the targets itself (one
  // that hands the work to a worker).
  ClientSyncCoordinator(UserDefaults& defaults, Dispatcher& dispatcher, std::string defaultsKey,
                        Dispatcher::Duration debounce, std::function<void()> pass)
      : defaults_(defaults),
        dispatcher_(dispatcher),
        defaultsKey_(std::move(defaultsKey)),
        debounce_(debounce),
        state_(std::make_shared<State>(State{std::move(pass), {}})) {}

  ClientSyncCoordinator(const ClientSyncCoordinator&) = delete;
  ClientSyncCoordinator& operator=(const ClientSyncCoordinator&) = delete;

  const std::string& defaultsKey() const { return defaultsKey_; }
  Dispatcher::Duration debounce() const { return debounce_; }
  bool hasPendingTask() const { return static_cast<bool>(state_->task); }

  // The trigger. When the automatic sync is off, nothing changes: no pass is started and a
  // pending one stays.
  void autoSyncIfEnabled() {
    if (defaults_.boolean(defaultsKey_) == false) return;
    if (state_->task) dispatcher_.cancel(std::exchange(state_->task, DispatchToken{}));
    std::weak_ptr<State> weak = state_;
    state_->task = dispatcher_.postAfter(debounce_, [weak] {
      auto state = weak.lock();
      if (!state) return;
      state->task = DispatchToken{};
      state->pass();
    });
  }

 private:
  struct State {
    std::function<void()> pass;
    DispatchToken task;
  };

  UserDefaults& defaults_;
  Dispatcher& dispatcher_;
  std::string defaultsKey_;
  Dispatcher::Duration debounce_;
  std::shared_ptr<State> state_;
};

}  // namespace varno
