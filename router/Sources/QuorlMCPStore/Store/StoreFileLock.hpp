#pragma once

#include <filesystem>

namespace varno {

// Holds the lock of one store file for a read-change-write, across threads and processes:
// several routers and management servers (one per agent client) share one store.
//
// Within the process a recursive mutex per file serialises the holders (a thread may take the
// same file's lock again inside its hold). Across processes the outermost hold of the file
// also takes an exclusive flock on a lock file beside it, ".<file name>.lock", which every
// program of the store takes the same way. When the lock file cannot be made (a read-only
// folder) the hold is only within the process; the write that follows will fail by itself.
class StoreFileLock {
 public:
  explicit StoreFileLock(const std::filesystem::path& file);
  ~StoreFileLock();
  StoreFileLock(const StoreFileLock&) = delete;
  StoreFileLock& operator=(const StoreFileLock&) = delete;

  // The lock file that stands for `file`.
  static std::filesystem::path lockFilePath(const std::filesystem::path& file);

  struct Slot;

 private:
  Slot& slot_;
};

}  // namespace varno
