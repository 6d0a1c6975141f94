#include "VarnoControlPlane/BackupRetention.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoControlPlane/BackupStamp.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"
#include "VarnoControlPlane/MadeCopies.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kBackupMarker = ".bak-";

// "/a/skills/" names the folder "skills", like "/a/skills".
fs::path withoutTrailingSeparator(const fs::path& path) {
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    return path.parent_path();
  }
  return path;
}

struct FileContent {
  std::string bytes;
  fs::perms mode;
};

// Reads the whole file; on failure returns why. Only a regular file of bounded size is read,
// and the open does not block, so a FIFO or device in a file's place fails the backup instead
// of hanging it.
std::optional<std::string> readWhole(const fs::path& path, FileContent& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::strerror(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size > kMaxReadableFileSize) return "larger than 64 MiB";
  out.mode = static_cast<fs::perms>(info.st_mode & 07777);
  if (const int error = readAll(fd.get(), out.bytes); error != 0) return std::strerror(error);
  if (out.bytes.size() > static_cast<std::size_t>(kMaxReadableFileSize)) {
    return "larger than 64 MiB";
  }
  return std::nullopt;
}

// A backup folder of its own is made on first use, private like the copies it holds; a failure
// shows when the copy is written there.
void makeFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  if (fs::create_directories(folder, ignored)) {
    fs::permissions(folder, fs::perms::owner_all, ignored);
  }
}

}  // namespace

BackupRetention::BackupRetention(int keep, std::chrono::seconds maxAge, Clock now)
    : keep(keep), maxAge(maxAge), now_(std::move(now)) {}

std::chrono::system_clock::time_point BackupRetention::now() const {
  return now_ ? now_() : std::chrono::system_clock::now();
}

fs::path BackupRetention::folderFor(const fs::path& base) const {
  if (!folder.empty()) return folder;
  return base.has_parent_path() ? base.parent_path() : fs::path(".");
}

fs::path BackupRetention::destination(const fs::path& base) const {
  return folderFor(base) /
         (base.filename().string() + std::string(kBackupMarker) + formatBackupStamp(now()));
}

fs::path BackupRetention::backUp(const fs::path& file) const {
  const auto source = withoutTrailingSeparator(file);
  FileContent content;
  if (const auto error = readWhole(source, content)) {
    throw ControlPlaneError::backupFailed(source.string(), *error);
  }
  const auto target = destination(source);
  makeFolder(this->folder);
  try {
    writeFileAtomically(target, content.bytes, content.mode);
  } catch (const FileError& error) {
    throw ControlPlaneError::backupFailed(source.string(), error.what());
  }
  MadeCopies::record(target);
  prune(source);
  return target;
}

fs::path BackupRetention::backUpDirectory(const fs::path& folder) const {
  const auto source = withoutTrailingSeparator(folder);
  const auto target = destination(source);
  std::error_code error;
  const auto status = fs::symlink_status(source, error);
  if (!error) makeFolder(this->folder);
  if (error) throw ControlPlaneError::backupFailed(source.string(), error.message());

  if (fs::is_directory(status)) {
    // mkdir fails when the destination exists, which makes a same-second backup fail instead
    // of merging into the earlier copy.
    if (::mkdir(target.c_str(), 0700) != 0) {
      throw ControlPlaneError::backupFailed(source.string(), std::strerror(errno));
    }
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
      fs::permissions(target, status.permissions(), error);
    }
    if (error) {
      std::error_code ignored;
      fs::remove_all(target, ignored);
      throw ControlPlaneError::backupFailed(source.string(), error.message());
    }
  } else {
    // A single file or link: the platform's copy of any item, which refuses an existing target.
    fs::copy(source, target, fs::copy_options::copy_symlinks, error);
    if (error) throw ControlPlaneError::backupFailed(source.string(), error.message());
  }
  MadeCopies::record(target);
  prune(source);
  return target;
}

std::optional<fs::path> BackupRetention::mostRecent(const fs::path& base) const {
  std::optional<Backup> newest;
  for (auto& backup : existingBackups(withoutTrailingSeparator(base))) {
    if (!newest || backup.stamp > newest->stamp) newest = std::move(backup);
  }
  if (!newest) return std::nullopt;
  return newest->url;
}

std::vector<BackupRetention::Backup> BackupRetention::existingBackups(const fs::path& base) const {
  std::vector<Backup> backups;
  const auto prefix = base.filename().string() + std::string(kBackupMarker);
  std::error_code error;
  fs::directory_iterator entries(folderFor(base), error);
  if (error) return backups;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    auto name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    auto stamp = name.substr(prefix.size());
    const auto moment = parseBackupStamp(stamp);
    if (!moment) continue;
    backups.push_back({it->path(), std::move(stamp), *moment});
  }
  return backups;
}

void BackupRetention::prune(const fs::path& base) const {
  // Only the copies made here count: one the user made and named the same way is never taken.
  const auto made = MadeCopies::recorded();
  auto backups = existingBackups(base);
  std::erase_if(backups, [&made](const Backup& backup) {
    return !made.contains(fs::absolute(backup.url).lexically_normal());
  });
  std::stable_sort(backups.begin(), backups.end(),
                   [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });
  const auto cutoff = now() - maxAge;
  for (std::size_t index = 0; index < backups.size(); ++index) {
    const bool tooMany = static_cast<long long>(index) >= static_cast<long long>(keep);
    const bool tooOld = backups[index].moment < cutoff;
    if (!tooMany && !tooOld) continue;
    std::error_code ignored;  // a backup that cannot be removed simply stays
    fs::remove_all(backups[index].url, ignored);
  }
}

}  // namespace varno
