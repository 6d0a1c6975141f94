#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace varno {

// Lets the application's file watchers tell its own writes from outside changes. A writer
// brackets each write of a watched file with willWrite() and didWrite(); a watcher drops an
// event when isSelfCaused() says so. The recorded date is compared exactly, with no tolerance:
// any later write by anyone gives the file a new date and counts as an outside change. A match
// does not consume the entry, so repeated events for an unchanged file stay self-caused.
// Usable from any thread; the file system is only read outside the lock.
class SelfWriteGuard {
 public:
  using Date = std::chrono::system_clock::time_point;

  SelfWriteGuard() = default;
  SelfWriteGuard(const SelfWriteGuard&) = delete;
  SelfWriteGuard& operator=(const SelfWriteGuard&) = delete;

  // The one guard of the application process.
  static SelfWriteGuard& shared();

  // Call just before writing the file: forgets any date recorded for it.
  void willWrite(const std::filesystem::path& file);
  // Call just after writing the file: records its modification date now (or forgets the file
  // when the date cannot be read, for instance because the file is gone).
  void didWrite(const std::filesystem::path& file);
  // Whether the file's current modification date is exactly the one recorded after the
  // application's last write to it.
  bool isSelfCaused(const std::filesystem::path& file) const;

 private:
  // The item's own modification date (a link is not followed); nullopt when it cannot be read.
  static std::optional<Date> modificationDate(const std::filesystem::path& file);

  mutable std::mutex lock_;
  std::map<std::string, Date> expected_;
};

}  // namespace varno
