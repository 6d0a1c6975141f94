#include "Sync/Backup/FolderBackup.hpp"

#include <algorithm>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"
#include "Sync/Backup/BackupError.hpp"

namespace varno {

namespace fs = std::filesystem;

namespace {

// The operations' errors travel to the main thread as they were thrown.
template <typename Body>
std::exception_ptr failureOf(Body&& body) {
  try {
    body();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

FolderBackup::FolderBackup(BackupFileStore& store, SetupExporter& exporter, Dispatcher& dispatcher)
    : store_(store), exporter_(exporter), work_(dispatcher) {}

void FolderBackup::backup(PortableSetup setup, BackupDone done) {
  struct Written {
    std::exception_ptr error;
    fs::path folder;
  };
  // The results come back only while this object lives (work_ drops them after).
  work_.run(
      [this, setup = std::move(setup)] {
        Written written;
        written.error = failureOf([&] { written.folder = backupNow(setup); });
        return written;
      },
      [this, done = std::move(done)](Written written) {
        if (!written.error) written_ = std::move(written.folder);
        done(written.error);
      });
}

void FolderBackup::listBackups(ListDone done) {
  struct Listing {
    std::exception_ptr error;
    std::vector<BackupItem> items;
    fs::path folder;
  };
  work_.run(
      [this] {
        Listing listing;
        listing.error = failureOf([&] { listing.items = listBackupsNow(&listing.folder); });
        return listing;
      },
      [this, done = std::move(done)](Listing listing) {
        if (!listing.error) listed_ = std::move(listing.folder);
        done(listing.error, std::move(listing.items));
      });
}

fs::path FolderBackup::backupNow(const PortableSetup& setup) {
  const fs::path folder = backupsDir(store_.containerDocumentsURL());
  const std::string bytes = serialize(setup, exporter_);

  // The dated pack first: when it cannot be written, "latest" still holds the last good backup.
  for (const fs::path& target : {folder / datedName(setup.createdAt), folder / kLatestName}) {
    try {
      store_.write(bytes, target);
    } catch (const std::exception& error) {
      throw BackupError::writeFailed(error.what());
    }
  }

  std::vector<BackupFileStore::File> files;
  try {
    files = store_.listBackupFiles(folder);
  } catch (const std::exception&) {
    // The backup is written; pruning waits for the next one.
  }
  std::erase_if(files, [](const BackupFileStore::File& file) {
    return file.first.filename() == kLatestName;
  });
  for (const fs::path& old : filesToPrune(files, kKeep)) {
    try {
      store_.remove(old);
    } catch (const std::exception&) {
      // An old pack that stays does no harm; the next backup tries again.
    }
  }
  return folder;
}

std::vector<BackupItem> FolderBackup::listBackupsNow(fs::path* folderUsed) {
  const fs::path folder = backupsDir(store_.containerDocumentsURL());
  if (folderUsed != nullptr) *folderUsed = folder;
  std::vector<BackupFileStore::File> files;
  try {
    files = store_.listBackupFiles(folder);
  } catch (const std::exception& error) {
    throw BackupError::readFailed(error.what());
  }
  std::vector<BackupItem> items;
  items.reserve(files.size());
  for (const auto& [url, date] : files) {
    items.push_back({url, date, url.filename() == kLatestName});
  }
  std::stable_sort(items.begin(), items.end(), [](const BackupItem& a, const BackupItem& b) {
    if (a.isLatest != b.isLatest) return a.isLatest;
    return a.date > b.date;
  });
  return items;
}

fs::path FolderBackup::backupsDir(const fs::path& documentsURL) {
  const fs::path folder = documentsURL / "Backups";
  // A link in the folder's place is left for the file store, which never follows one.
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(folder, error)) && fs::create_directories(folder)) {
    // Only the user enters the folder that holds their setup.
    fs::permissions(folder, fs::perms::owner_all, error);
  }
  return folder;
}

std::string FolderBackup::serialize(const PortableSetup& setup, SetupExporter& exporter) {
  return exporter.bytes(setup, false);
}

std::string FolderBackup::datedName(PortableSetup::Date createdAt) {
  std::string stamp = internetDateTime::format(std::chrono::floor<std::chrono::seconds>(createdAt));
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return "setup-" + stamp + ".varnopack";
}

std::vector<fs::path> FolderBackup::filesToPrune(const std::vector<BackupFileStore::File>& files,
                                                 std::size_t keep) {
  std::vector<BackupFileStore::File> newestFirst = files;
  std::stable_sort(newestFirst.begin(), newestFirst.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<fs::path> prune;
  for (std::size_t index = keep; index < newestFirst.size(); ++index) {
    prune.push_back(newestFirst[index].first);
  }
  return prune;
}

}  // namespace varno
