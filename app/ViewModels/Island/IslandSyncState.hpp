#pragma once

#include <string_view>
#include <vector>

#include "Managers/Skills/SkillSync.hpp"
#include "ViewModels/Island/StatusDot.hpp"

namespace varno {

// How the clients' targets of one kind (skills or rules) stand, counted by the caller from the
// injector's statuses: only targets that hold a managed copy count, so a client that is absent or
// was never synced says nothing about pending changes.
struct SyncTally {
  // Targets whose managed copy is current.
  int current = 0;
  // Targets whose managed copy differs from what a sync would write now.
  int pending = 0;

  friend bool operator==(const SyncTally&, const SyncTally&) = default;
};

// The summary a sync bubble shows.
enum class IslandSyncState { notSynced, upToDate, pendingChanges };

IslandSyncState islandSyncState(SyncTally tally);
StatusDot dotColor(IslandSyncState state);
// "not synced to any client yet", …
std::string_view helpText(IslandSyncState state);

// Counts the targets of any injector: those whose status is `current` or `pending`; every other
// status (an absent client, nothing managed there yet) does not count.
template <typename Status>
SyncTally tallyTargets(const std::vector<Status>& statuses, Status current, Status pending) {
  SyncTally tally;
  for (const auto status : statuses) {
    if (status == current) ++tally.current;
    if (status == pending) ++tally.pending;
  }
  return tally;
}

// Skills targets that need a sync count as pending, synced ones as current; absent clients and
// clients with nothing linked do not count.
SyncTally tallySkillTargets(const std::vector<SkillSyncStatus>& statuses);

}  // namespace varno
