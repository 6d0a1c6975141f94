#pragma once

#include <string>

namespace varno {

// What a sync would do for one active skill in a client's skills folder.
enum class SkillActionKind {
  // Nothing of that name: a new link will be made.
  link,
  // A link into the mirror pointing at the wrong place (or unreadable), or a folder carrying the
  // managed marker: it will be replaced by a fresh link.
  relink,
  // A link into the mirror that already points at this skill's mirror folder.
  linked,
  // The user's own entry: left alone unless the user names it.
  conflict,
  // Another client that reads this folder (or this client, in another folder it reads) keeps
  // the user's own skill of that name: nothing is linked here, so the client never lists the
  // name twice, and a link made earlier goes.
  keptByClient,
};

// One skill's entry of a plan; identified by `skillName`.
struct SkillAction {
  // The skill's slug, the name of its link.
  std::string skillName;
  SkillActionKind kind = SkillActionKind::link;
  // keptByClient only: the display name of the client that keeps its own.
  std::string keptBy;

  friend bool operator==(const SkillAction&, const SkillAction&) = default;
};

// How far one client is in sync; ordered.
enum class SkillSyncStatus {
  // The client's base folder does not exist.
  clientMissing,
  // Nothing to link and nothing linked; the plug-in client: no part of the plug-in present.
  notLinked,
  // Some active skill needs a link or a relink; the plug-in client: some part present, not all.
  outOfSync,
  // Nothing to link and at least one skill linked; the plug-in client: manifest and link right.
  synced,
};

// What one inject or remove did; counts only what succeeded.
struct SkillSyncSummary {
  int newlyLinked = 0;
  int relinked = 0;
  // The user's own entries replaced because the caller named them.
  int replaced = 0;
  // Conflicts left alone, and folders left because their backup failed.
  int skipped = 0;
  int alreadyLinked = 0;
  int removed = 0;

  friend bool operator==(const SkillSyncSummary&, const SkillSyncSummary&) = default;
};

// The result line the skills sync sheet keeps for one client.
struct SkillActionResult {
  bool isError = false;
  std::string message;

  friend bool operator==(const SkillActionResult&, const SkillActionResult&) = default;
};

}  // namespace varno
