#include "QuorlMCPStore/Files/AppendOnlyFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuorlMCPStore/Files/OwnFile.hpp"

namespace varno {

bool AppendOnlyFile::append(std::string_view line) {
  std::lock_guard lock(mutex_);
  struct stat current {};
  // The path no longer names the open file: it was removed or replaced (a link put in its
  // place included, which is not followed to compare).
  if (!fd_ || ::lstat(file_.c_str(), &current) != 0 || current.st_dev != device_ ||
      current.st_ino != inode_) {
    if (!openLocked()) return false;
  }
  return writeAll(fd_.get(), line);
}

bool AppendOnlyFile::openLocked() {
  fd_.reset();
  UniqueFd fd;
  try {
    fd = openOwnFile(file_);
  } catch (const FileError&) {
    return false;
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return false;
  // What is appended may be a server's words about why it failed: readable by the user only,
  // also when an older program made the file readable by all. The file is the log's own (never
  // one a link led to), so its bits are ours to change.
  if ((opened.st_mode & 077) != 0) (void)::fchmod(fd.get(), opened.st_mode & 0700);
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  fd_ = std::move(fd);
  return true;
}

}  // namespace varno
