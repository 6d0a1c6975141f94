#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/Backup/BackupFileStore.hpp"
#include "Sync/Backup/BackupProviding.hpp"
#include "Sync/SetupExporter.hpp"

namespace varno {

// Backups of the whole setup as packs in <root>/Backups/: each backup is written under a dated
// name "setup-<createdAt, ':' as '-'>.varnopack" and again as "latest.varnopack"; the ten
// newest dated packs stay. Every ".varnopack" file of the folder counts, whatever its name.
//
// The file work runs on a worker thread; results come back through the dispatcher. Belongs to
// the main thread; going away waits for the work started and drops its results. Overlapping
// backups are not prevented here (the coordinator runs one at a time).
class FolderBackup final : public BackupProviding {
 public:
  static constexpr const char* kLatestName = "latest.varnopack";
  static constexpr std::size_t kKeep = 10;

  FolderBackup(BackupFileStore& store, SetupExporter& exporter, Dispatcher& dispatcher);

  void backup(PortableSetup setup, BackupDone done) override;
  void listBackups(ListDone done) override;
  std::optional<std::filesystem::path> lastWrittenFolder() const override { return written_; }
  std::optional<std::filesystem::path> lastListedFolder() const override { return listed_; }

  // The blocking bodies of the two operations, run on the worker thread; each returns or fills
  // in the Backups folder it used.
  std::filesystem::path backupNow(const PortableSetup& setup);
  std::vector<BackupItem> listBackupsNow(std::filesystem::path* folderUsed = nullptr);
  // Blocks until the work started so far has handed its result to the dispatcher.
  void waitForWork() { work_.waitForWorkers(); }

  // <root>/Backups, created (with its parents) when missing; throws the file-system error.
  static std::filesystem::path backupsDir(const std::filesystem::path& documentsURL);
  // The pack's bytes, made in memory.
  static std::string serialize(const PortableSetup& setup, SetupExporter& exporter);
  // "setup-2025-01-31T14-05-09Z.varnopack" for a setup created then (UTC, whole seconds).
  static std::string datedName(PortableSetup::Date createdAt);
  // The packs beyond the `keep` newest (equal dates keep listing order), oldest last.
  static std::vector<std::filesystem::path> filesToPrune(
      const std::vector<BackupFileStore::File>& files, std::size_t keep);

 private:
  BackupFileStore& store_;
  SetupExporter& exporter_;
  // Main thread.
  std::optional<std::filesystem::path> written_;
  std::optional<std::filesystem::path> listed_;
  // Last, so its workers end before the store and exporter they use could.
  BackgroundWork work_;
};

}  // namespace varno
