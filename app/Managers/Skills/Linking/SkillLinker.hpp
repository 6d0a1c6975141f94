#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Skills/Linking/SkillFolderScan.hpp"
#include "Managers/Skills/MirrorEdit.hpp"
#include "Managers/Skills/SkillSync.hpp"
#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/VarnosOwnEntries.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno {

// The linking of the active skills into the clients' skills folders, over what the main thread
// knew when it made it (the targets, the active skills' mirror names, where backups go): it
// touches nothing but the file system, so a worker runs it. Each client folder is listed once
// (SkillFolderScan) and every skill is looked up in that listing; a listing is read again only
// after this linker changed its folder. What the user did meanwhile counts at the moment each
// entry is changed: every entry is read afresh just before it is.
//
// The rules are SkillsInjector's (see there): only the application's own entries
// (VarnosOwnEntries) are relinked or removed, the user's are replaced only when named and after
// a backup, a skill the user keeps under another folder name is a conflict, and a folder several
// clients read is linked with the conflicts of all of them.
class SkillLinker {
 public:
  struct Inputs {
    std::filesystem::path home;
    // The skills mirror, where every link leads.
    std::filesystem::path mirror;
    std::vector<SkillTarget> targets;
    // The active skills' folder names in the mirror, in library order (the links' names).
    std::vector<std::string> names;
    // Where and how copies of the user's entries are kept; its folder is set per target.
    BackupRetention backups;
  };

  // What one link() did. `touched` is false when it returned before touching anything (the
  // client is not installed, the plug-in folder cannot be made); `stopped` when `stop` said so
  // before everything was done.
  struct Outcome {
    SkillSyncSummary summary;
    bool touched = false;
    bool stopped = false;
  };

  explicit SkillLinker(Inputs inputs);
  // The listings point into it: made where it is used (a worker takes the Inputs).
  SkillLinker(const SkillLinker&) = delete;
  SkillLinker& operator=(const SkillLinker&) = delete;

  const std::vector<SkillTarget>& targets() const { return inputs_.targets; }
  const std::filesystem::path& home() const { return inputs_.home; }

  std::vector<SkillAction> plan(const SkillTarget& target);
  SkillSyncStatus status(const SkillTarget& target);
  // Links every active skill into the client, replacing the user's entries named in
  // `overwrite`, and takes away the application's links that lead nowhere under names no active
  // skill has. `stop` is asked before each entry is changed. Does not render the mirror.
  Outcome link(const SkillTarget& target, const std::set<std::string>& overwrite,
               const std::function<bool()>& stop = {});
  // Removes the application's entries from the client, giving the user's replaced skills back.
  SkillSyncSummary remove(const SkillTarget& target);
  bool holdsManagedEntries(const SkillTarget& target);
  std::filesystem::path backupFolder(const SkillTarget& target) const;
  // The newest copy in the client's backup folder; nullopt when there is none.
  std::optional<std::filesystem::path> newestBackup(const SkillTarget& target) const;
  // Makes each missing level of `folder` and records it as the application's (MadeEntries);
  // whether the folder is there now.
  static bool makeFolders(const std::filesystem::path& home, const std::filesystem::path& folder);

 private:
  enum class EntryKind { absent, linkedRight, mirrorLinkWrong, managedFolder, foreign };

  const VarnosOwnEntries& own();
  SkillFolderScan& scan(const std::filesystem::path& folder);
  // The same for a folder path already standardised.
  SkillFolderScan& scanStandardised(const std::filesystem::path& folder);
  // Forgets what was read of `folder`, after it was changed.
  void forget(const std::filesystem::path& folder);
  bool baseDirExists(const SkillTarget& target);
  // The clients that read `folder` besides other folders, each with those others: where the
  // user's own skill keeps a name out of `folder`.
  struct Reader {
    std::string displayName;
    // Standardised.
    std::vector<std::filesystem::path> otherFolders;
  };
  const std::vector<Reader>& readersOf(const std::filesystem::path& folder);
  EntryKind kindOf(const std::optional<SkillFolderEntry>& entry, const std::string& name) const;
  std::optional<std::string> keeperOf(const std::vector<Reader>& readers, const std::string& slug);
  std::vector<std::filesystem::path> managedEntries(const SkillTarget& target);
  bool makeLink(const std::filesystem::path& link, const std::filesystem::path& destination) const;
  BackupRetention backupsFor(const SkillTarget& target) const;
  bool backUpAndRemove(const std::filesystem::path& entry, const SkillTarget& target) const;
  void restoreUsersEntry(const std::filesystem::path& entry, const SkillTarget& target);
  // Whether a client other than `target` still reaches the mirror's `folder` (its link, or the
  // plug-in's link to the whole mirror).
  bool reachedByAnotherClient(const std::filesystem::path& folder, const SkillTarget& target);
  // Puts what the user left in the mirror's `folder` that it cannot carry at `entry`, the place
  // of the client's link that just went: moved when no other client reaches the folder, else
  // copied (LeftOutCarry).
  void carryLeftOut(const std::filesystem::path& folder,
                    const std::map<std::string, MirrorFolderState::LeftOut>& leftOut,
                    const std::filesystem::path& entry, const SkillTarget& target);
  void removeDeadLinks(const SkillTarget& target, const std::vector<SkillAction>& actions,
                       const std::function<bool()>& stop);
  bool pluginLinkPointsToMirrorRoot(const SkillTarget& target) const;
  SkillSyncStatus pluginStatus(const SkillTarget& target) const;
  Outcome installPlugin(const SkillTarget& target);
  SkillSyncSummary removePlugin(const SkillTarget& target);

  Inputs inputs_;
  // Read once: what this linker makes leads into the mirror or is recorded as it is made, and
  // neither changes how the rest is judged.
  std::unique_ptr<VarnosOwnEntries> own_;
  std::map<std::filesystem::path, std::unique_ptr<SkillFolderScan>> scans_;
  std::map<std::filesystem::path, bool> baseDirs_;
  std::map<std::filesystem::path, std::vector<Reader>> readers_;
  // Each target's plan while none of the folders it read has changed.
  std::map<std::string, std::vector<SkillAction>> plans_;
  std::filesystem::path mirrorNormal_;
};

}  // namespace varno
