#include "Sync/Backup/FolderBackupFileStore.hpp"

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "Sync/Backup/BackupError.hpp"
#include "Sync/CloudFolder.hpp"

namespace varno {

namespace fs = std::filesystem;

FolderBackupFileStore::FolderBackupFileStore(const UserDefaults& defaults, fs::path defaultRoot)
    : defaults_(defaults), defaultRoot_(std::move(defaultRoot)) {}

FolderBackupFileStore::FolderBackupFileStore(const UserDefaults& defaults)
    : FolderBackupFileStore(defaults, varnoDataFolder()) {}

fs::path FolderBackupFileStore::containerDocumentsURL() {
  const auto configured = defaults_.string(CloudFolder::kFolderKey);
  if (!configured || configured->empty()) {
    fs::create_directories(defaultRoot_);
    return defaultRoot_;
  }
  if (const auto folder = CloudFolder(defaults_).folder()) return *folder;
  throw BackupError::unavailable(*configured);
}

void FolderBackupFileStore::write(std::string_view data, const fs::path& url) {
  fs::create_directories(url.parent_path());
  writeFileAtomically(url, data);
}

void FolderBackupFileStore::remove(const fs::path& url) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(url, error))) return;
  fs::remove(url);
}

std::vector<BackupFileStore::File> FolderBackupFileStore::listBackupFiles(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return {};
  std::vector<File> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    // Hidden names include the temporaries of writes still in flight.
    if (name.starts_with(".") || entry.path().extension() != ".varnopack") continue;
    std::error_code dateError;
    const auto modified = entry.last_write_time(dateError);
    const auto date =
        dateError ? BackupItem::distantPast() : std::chrono::file_clock::to_sys(modified);
    files.emplace_back(folder / name, date);
  }
  return files;
}

}  // namespace varno
