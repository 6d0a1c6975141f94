#include "QuorlMCPStore/Store/StoreFileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/OwnFile.hpp"

namespace fs = std::filesystem;

namespace varno {

// One per file for the life of the process. `depth` and `fd` change only while `mutex` is held.
struct StoreFileLock::Slot {
  std::recursive_mutex mutex;
  int depth = 0;
  UniqueFd fd;
  fs::path lockFile;
};

namespace {

StoreFileLock::Slot& slotFor(const fs::path& file) {
  // The store has only a few files that are ever read, changed and written back, so the table
  // stays small.
  static std::mutex tableLock;
  static std::unordered_map<std::string, std::unique_ptr<StoreFileLock::Slot>> slots;

  std::error_code error;
  fs::path key = fs::absolute(file, error);
  if (error) key = file;
  key = key.lexically_normal();
  std::lock_guard guard(tableLock);
  auto& slot = slots[key.string()];
  if (!slot) {
    slot = std::make_unique<StoreFileLock::Slot>();
    slot->lockFile = StoreFileLock::lockFilePath(key);
  }
  return *slot;
}

UniqueFd takeProcessLock(const fs::path& lockFile) {
  UniqueFd fd;
  try {
    // The lock file is Varno's own: never opened through a link (O_CREAT would make the file a
    // dangling link names, anywhere) nor waited on as a FIFO.
    fd = openOwnFile(lockFile);
  } catch (const FileError&) {
    return fd;
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return UniqueFd();
  }
  return fd;
}

}  // namespace

fs::path StoreFileLock::lockFilePath(const fs::path& file) {
  fs::path normal = file.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // a folder given with a slash
  return normal.parent_path() / ("." + normal.filename().string() + ".lock");
}

StoreFileLock::StoreFileLock(const fs::path& file) : slot_(slotFor(file)) {
  slot_.mutex.lock();
  if (slot_.depth++ == 0) slot_.fd = takeProcessLock(slot_.lockFile);
}

StoreFileLock::~StoreFileLock() {
  if (--slot_.depth == 0) slot_.fd.reset();  // closing releases the flock
  slot_.mutex.unlock();
}

}  // namespace varno
