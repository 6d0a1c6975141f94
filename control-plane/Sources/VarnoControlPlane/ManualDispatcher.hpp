#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// A Dispatcher for tests: nothing runs on its own. The test drives the fake clock with
// advance(), which runs every piece of work that falls due on the way, in the order of its due
// time (work due at the same moment runs in the order it was posted). Work may post further
// work while it runs; anything that becomes due within the advanced span runs in the same call.
class ManualDispatcher final : public Dispatcher {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void post(Work work) override;
  DispatchToken postAfter(Duration delay, Work work) override;
  void cancel(DispatchToken token) override;

  // The fake clock; it starts at the clock's epoch.
  TimePoint now() const;

  // Moves the clock forward by `span`, running the work that falls due.
  void advance(Duration span);

  // Runs the work that is due now (posted work included) without moving the clock.
  void runPending() { advance(Duration::zero()); }

  // How many pieces of work wait to run.
  std::size_t pendingCount() const;

 private:
  // Ordered by due time, then by posting order.
  using Key = std::pair<TimePoint, std::uint64_t>;

  mutable std::mutex mutex_;
  TimePoint now_{};
  std::uint64_t nextId_ = 1;
  std::map<Key, Work> queue_;
};

}  // namespace varno
