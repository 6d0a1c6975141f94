#pragma once

#include <filesystem>

#include "Sync/Backup/BackupCoordinator.hpp"
#include "Sync/Backup/FolderBackup.hpp"
#include "Sync/Backup/FolderBackupFileStore.hpp"

namespace varno {

class SetupExporter;
class SetupSnapshotter;

// The application's backups for its whole run: packs in the backup folder and the one
// coordinator over them, made with the shared managers. While "varno.backup.auto" is on, a
// change to the servers, the vault, the rules or the skills is backed up 5 seconds later whether
// or not the Backup sheet is open; the sheet only shows this coordinator.
//
// Main thread only. Everything given must outlive it; going away waits for the file work
// started and drops its results.
class ApplicationBackup {
 public:
  // `defaultRoot` holds Backups/ while no backup folder is chosen.
  ApplicationBackup(UserDefaults& defaults, SetupExporter& exporter, SetupSnapshotter& snapshotter,
                    MCPServerManager& servers, VaultManager& vault, SystemRuleManager& rules,
                    AgentSkillManager& skills, Dispatcher& dispatcher,
                    std::filesystem::path defaultRoot);

  BackupCoordinator& coordinator() { return coordinator_; }
  // Blocks until the file work started so far has handed its result to the dispatcher.
  void waitForWork() { backup_.waitForWork(); }

 private:
  FolderBackupFileStore store_;
  FolderBackup backup_;
  // Last, so it stops following the managers before the backups it drives go.
  BackupCoordinator coordinator_;
};

}  // namespace varno
