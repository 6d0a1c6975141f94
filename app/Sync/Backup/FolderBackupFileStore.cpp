#include "Sync/Backup/FolderBackupFileStore.hpp"

#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "Sync/Backup/BackupError.hpp"
#include "Sync/CloudFolder.hpp"

namespace varno {

namespace fs = std::filesystem;

namespace {

// Where `folder` stands below the root, as names to walk; throws FileError for a folder
// outside it.
fs::path folderBelowRoot(const fs::path& folder, const fs::path& root) {
  const auto relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") {
    throw FileError("Couldn't use " + folder.string() + ": it is not in the backup folder " +
                    root.string());
  }
  return relative;
}

}  // namespace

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

std::optional<NoFollowFolder> FolderBackupFileStore::openFolder(const fs::path& folder,
                                                                bool create) {
  const auto root = containerDocumentsURL();
  return NoFollowFolder::open(root, folderBelowRoot(folder, root), create);
}

void FolderBackupFileStore::write(std::string_view data, const fs::path& url) {
  const auto folder = openFolder(url.parent_path(), true);
  // A pack holds the whole setup, every value the store holds literally included: only the user
  // may enter the folder (which also covers packs older programs left readable) or read a pack.
  folder->restrictToOwner();
  // A link in the pack's place is replaced, never written through.
  folder->replace(url.filename().string(), data, 0600);
}

void FolderBackupFileStore::remove(const fs::path& url) {
  if (const auto folder = openFolder(url.parent_path(), false)) {
    folder->remove(url.filename().string());
  }
}

std::vector<BackupFileStore::File> FolderBackupFileStore::listBackupFiles(const fs::path& folder) {
  const auto opened = openFolder(folder, false);
  if (!opened) return {};
  std::vector<File> files;
  for (const auto& entry : opened->entries()) {
    // Hidden names include the temporaries of writes still in flight.
    if (entry.name.starts_with(".") || fs::path(entry.name).extension() != ".varnopack") continue;
    if (entry.kind == NoFollowFolder::Kind::link) {
      appLog("[FolderBackupFileStore] skipped " + (folder / entry.name).string() +
             ": a link, and links in the backup folder are never followed");
      continue;
    }
    if (entry.kind != NoFollowFolder::Kind::file) continue;
    // A pack an older program left readable by others is kept as every pack is now.
    try {
      opened->restrictToOwner(entry.name);
    } catch (const FileError& error) {
      appLog("[FolderBackupFileStore] " + std::string(error.what()));
    }
    files.emplace_back(folder / entry.name, entry.modified);
  }
  return files;
}

}  // namespace varno
