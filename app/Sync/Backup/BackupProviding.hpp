#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Sync/Backup/BackupItem.hpp"
#include "Sync/PortableSetup.hpp"

namespace varno {

// Where the backup coordinator keeps its backups. Both operations return at once and call
// `done` later on the main thread; a null error means success.
class BackupProviding {
 public:
  using BackupDone = std::function<void(std::exception_ptr error)>;
  using ListDone = std::function<void(std::exception_ptr error, std::vector<BackupItem> items)>;

  virtual ~BackupProviding() = default;

  // Writes one backup of the setup.
  virtual void backup(PortableSetup setup, BackupDone done) = 0;
  // The backups there are, "latest.varnopack" first, then newest first.
  virtual void listBackups(ListDone done) = 0;

  // The folder the last successful backup was written to, and the one the last successful
  // listing read, as their `done` runs; none before, or for a sink without folders. The folder
  // can change between the two (the user chose another).
  virtual std::optional<std::filesystem::path> lastWrittenFolder() const { return std::nullopt; }
  virtual std::optional<std::filesystem::path> lastListedFolder() const { return std::nullopt; }
};

}  // namespace varno
