/*
 * Reduces per-client sync statuses to one state, with a dot colour and a wording for it. The
 * caller counts targets into a tally, islandSyncState condenses that, and the other two functions
 * translate the result.
 */
#include "ViewModels/Island/IslandSyncState.hpp"

namespace varno {

IslandSyncState islandSyncState(SyncTally tally) {
  // Tested first, so that an empty tally doesn't pass for up to date.
  if (tally.current + tally.pending <= 0) return IslandSyncState::notSynced;
  // One pending target outweighs any number of current ones: 4 current and 1 pending give
  // pendingChanges.
  return tally.pending > 0 ? IslandSyncState::pendingChanges : IslandSyncState::upToDate;
}

StatusDot dotColor(IslandSyncState state) {
  switch (state) {
    case IslandSyncState::notSynced:
      return StatusDot::secondary;
    case IslandSyncState::upToDate:
      return StatusDot::green;
    case IslandSyncState::pendingChanges:
      return StatusDot::orange;
  }
  return StatusDot::secondary;
}

std::string_view helpText(IslandSyncState state) {
  switch (state) {
    case IslandSyncState::notSynced:
      return "not synced to any client yet";
    case IslandSyncState::upToDate:
      return "all synced clients are up to date";
    case IslandSyncState::pendingChanges:
      return "synced clients have pending changes";
  }
  return {};
}

SyncTally tallySkillTargets(const std::vector<SkillSyncStatus>& statuses) {
  return tallyTargets(statuses, SkillSyncStatus::synced, SkillSyncStatus::outOfSync);
}

}  // namespace varno
