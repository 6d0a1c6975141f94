#pragma once

#include <optional>

#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "Sync/Backup/BackupFileStore.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Backups in a plain folder: the cloud folder the user chose ("varno.cloud.folder"), else the
// application's data folder. Whole files only: every write lands beside the target under a
// hidden name and is renamed over it, so a file-sync tool watching the folder never copies half
// a pack.
//
// Other computers and their sync program write that folder too, so no link below its root is
// followed: a link in a pack's place is replaced by a write, removed itself and left out of a
// listing (with a line in the log); a link in the place of a folder (Backups/) fails the
// operation with a FileError naming it (NoFollowFolder::LinkFound).
class FolderBackupFileStore final : public BackupFileStore {
 public:
  // `defaultRoot` is used while no cloud folder is set; it is created on demand.
  FolderBackupFileStore(const UserDefaults& defaults, std::filesystem::path defaultRoot);
  // With the application's data folder as the default root.
  explicit FolderBackupFileStore(const UserDefaults& defaults);

  // A configured folder that is relative, missing or not a folder is never created (it may be
  // a drive that is not mounted): BackupError::unavailable.
  std::filesystem::path containerDocumentsURL() override;
  void write(std::string_view data, const std::filesystem::path& url) override;
  void remove(const std::filesystem::path& url) override;
  std::vector<File> listBackupFiles(const std::filesystem::path& folder) override;

 private:
  // The folder below the root, reached without following links; nullopt when it is missing
  // and not created.
  std::optional<NoFollowFolder> openFolder(const std::filesystem::path& folder, bool create);

  const UserDefaults& defaults_;
  std::filesystem::path defaultRoot_;
};

}  // namespace varno
