#pragma once

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "Sync/Backup/BackupItem.hpp"

namespace varno {

// The file layer under the backup store. Every operation blocks and may throw; the store calls
// them on a worker thread.
class BackupFileStore {
 public:
  // A pack in the Backups folder with its modification date (BackupItem::distantPast() when it
  // cannot be read).
  using File = std::pair<std::filesystem::path, BackupItem::Date>;

  virtual ~BackupFileStore() = default;

  // The folder that holds Backups/; throws BackupError::unavailable when it is not there.
  virtual std::filesystem::path containerDocumentsURL() = 0;
  // Replaces the file at `url` whole, creating its parent folder.
  virtual void write(std::string_view data, const std::filesystem::path& url) = 0;
  // Removes the file when it exists.
  virtual void remove(const std::filesystem::path& url) = 0;
  // The packs (".varnopack") of the folder in listing order; hidden names are skipped; an empty
  // list when the folder does not exist.
  virtual std::vector<File> listBackupFiles(const std::filesystem::path& folder) = 0;
};

}  // namespace varno
