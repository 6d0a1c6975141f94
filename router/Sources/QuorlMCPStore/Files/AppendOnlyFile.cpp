#include "QuorlMCPStore/Files/AppendOnlyFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace varno {

bool AppendOnlyFile::append(std::string_view line) {
  std::lock_guard lock(mutex_);
  struct stat current {};
  // The path no longer names the open file: it was removed or replaced.
  if (!fd_ || ::stat(file_.c_str(), &current) != 0 || current.st_dev != device_ ||
      current.st_ino != inode_) {
    if (!openLocked()) return false;
  }
  return writeAll(fd_.get(), line);
}

bool AppendOnlyFile::openLocked() {
  fd_.reset();
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  // Non-blocking, so a FIFO planted at the path fails at once (no reader) or is refused below,
  // instead of stalling the writer and everyone waiting on its lock. Regular files ignore the
  // flag.
  UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  // What is appended may be a server's words about why it failed: readable by the user only,
  // also when an older program made the file readable by all.
  if ((opened.st_mode & 077) != 0) (void)::fchmod(fd.get(), opened.st_mode & 0700);
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  fd_ = std::move(fd);
  return true;
}

}  // namespace varno
