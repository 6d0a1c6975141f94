#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/OnboardingBackupManifest.hpp"
#include "Managers/Onboarding/SafetyEnv.hpp"
#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Skills/MirrorEdit.hpp"
#include "Managers/Skills/VarnosOwnEntries.hpp"

namespace varno::OnboardingSafety {

// What a restore of the folder removes because the snapshot does not hold it: the items
// present now that are neither recorded nor hold a recorded entry, deeper ones first. Empty
// for a folder that did not exist at capture (that one goes whole) or is missing now.
std::vector<TreeWalk::Item> itemsAddedSince(const BackedUpDir& record);

// The rule that tells the application's own items in the covered folders (VarnosOwnEntries)
// over the env's skills mirror and the clients' skills folders: such an item is not kept, and
// everything else is the user's.
VarnosOwnEntries varnosOwn(const SafetyEnv& env);

// Keeps what a restore is about to replace or remove, before its first write: everything the
// user had since the snapshot goes into one dated folder under the store,
// <store>/restore-kept/<stamp>/, at its path relative to the home folder (a path outside the
// home at its absolute path). What the user changed in the skills mirror, reached through a
// client's link, is kept too, under the path of that link; the mirror's record then takes those
// folders as they stand, so no later render takes the changes into the restored library. What
// the user put there that the mirror cannot carry (hidden entries, links, large files), which no
// client reaches once the links are gone, moves there. The
// application's own links and folders (varnosOwn) are not kept; its own dated copies beside a
// covered file (MadeCopies) dated since the snapshot move there too, unless they hold only bytes
// the restore puts back or keeps anyway: those are taken away once the restore has written
// everything. The user's own copies are never touched.
//
// The planning calls only read; keep() writes, then the restore runs, then dropUnneeded().
class RestoreKeeper {
 public:
  RestoreKeeper(const SafetyEnv& env, std::chrono::sys_seconds snapshotTakenAt);

  // A covered file (or the router configuration) that the restore writes with `restored`, or
  // removes when `restored` is nullopt.
  void planFile(const std::filesystem::path& path, const std::optional<std::string>& restored);
  // A covered folder the restore puts back as `record` says.
  void planFolder(const BackedUpDir& record);
  // The user's changes in the skills mirror (MirrorEdit against the mirror's record, or what the
  // library would render now where the record names no folder).
  void planMirror();

  // Copies and moves what was planned into a new dated folder; returns it, or nullopt when
  // nothing had to be kept. Throws the file system's errors.
  std::optional<std::filesystem::path> keep();
  // Takes away the application's own later copies nothing needs.
  void dropUnneeded();

 private:
  struct Kept {
    std::filesystem::path source;
    // A covered file's bytes as they are now (read through a link standing there), with its
    // permission bits; without them the item itself is copied (links stay links).
    std::optional<std::string> bytes;
    unsigned mode = 0600;
    bool move = false;  // an application's copy, moved rather than copied
    // Where it goes in the kept folder, when not at its own path.
    std::optional<std::filesystem::path> keptAs = std::nullopt;
  };

  void planItem(const std::filesystem::path& item);
  std::optional<std::filesystem::path> keepPlanned();
  void planCopiesBeside(const std::filesystem::path& file,
                        const std::vector<std::optional<std::string>>& bytesNeededNoMore);
  std::filesystem::path destinationFor(const std::filesystem::path& root,
                                       const std::filesystem::path& source) const;

  const SafetyEnv& env_;
  std::chrono::sys_seconds snapshotTakenAt_;
  std::filesystem::path home_;
  std::vector<Kept> kept_;
  std::vector<std::filesystem::path> drops_;
  std::vector<std::filesystem::path> madeCopies_;
  std::vector<MirrorEdit> mirrorEdits_;
  VarnosOwnEntries own_;
};

}  // namespace varno::OnboardingSafety
