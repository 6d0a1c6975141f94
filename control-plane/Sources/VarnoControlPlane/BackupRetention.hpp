#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// Timestamped sibling copies of the user's files and folders, made before the application
// changes them: `<dir>/<name>.bak-<yyyyMMdd-HHmmss>` (see BackupStamp.hpp). Every copy made is
// added to the record of the application's own copies (MadeCopies.hpp); otherwise the backups on
// disk are the only record. Siblings with the same prefix whose stamp
// does not parse (a stamp of plain seconds, a backup of a backup) are never listed, pruned or
// returned.
class BackupRetention {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `now` gives the current moment; the system clock when empty (tests pass a fixed one).
  BackupRetention(int keep, std::chrono::seconds maxAge, Clock now = {});

  // How many of the newest backups of one file or folder survive pruning. Pruning takes only
  // the application's own copies (MadeCopies); a sibling the user made under the same kind of
  // name is never removed.
  int keep;
  // Backups whose stamp is older than this are pruned.
  std::chrono::seconds maxAge;
  // Where the backups are made, listed and pruned; empty means beside the file or folder. A
  // copy of a client's skill must live where no client looks for skills.
  std::filesystem::path folder;

  // Copies the file to a new backup (a second backup within the same second replaces the
  // first), prunes, and returns the backup's location. Throws ControlPlaneError::backupFailed
  // naming `file` when it cannot be read (a folder cannot) or the copy cannot be written; no
  // pruning happens then. The copy keeps the file's permission bits, so a private file's
  // backup stays private.
  std::filesystem::path backUp(const std::filesystem::path& file) const;

  // The same for a folder, copied with its contents (links stay links). The destination must
  // not exist yet, so a second folder backup within the same second throws backupFailed. A
  // copy that fails half-way is removed again, so a partial copy never poses as a backup.
  std::filesystem::path backUpDirectory(const std::filesystem::path& folder) const;

  // The newest backup of the file or folder, if any.
  std::optional<std::filesystem::path> mostRecent(const std::filesystem::path& base) const;

 private:
  struct Backup {
    std::filesystem::path url;
    std::string stamp;
    std::chrono::system_clock::time_point moment;  // what the stamp denotes
  };

  std::chrono::system_clock::time_point now() const;
  std::filesystem::path destination(const std::filesystem::path& base) const;
  std::filesystem::path folderFor(const std::filesystem::path& base) const;
  std::vector<Backup> existingBackups(const std::filesystem::path& base) const;
  void prune(const std::filesystem::path& base) const;

  Clock now_;
};

}  // namespace varno
