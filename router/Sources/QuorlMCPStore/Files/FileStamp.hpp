#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varno {

// What stat tells of a file's version: which file it is (device and inode), its size, and its
// modification and change times in nanoseconds. A file written anew or replaced gets another
// stamp, with one exception: two writes within one tick of the file system's clock can leave
// the times unchanged. `settledAt` tells when that can no longer happen.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp&) const = default;

  static FileStamp of(const struct stat& status);
  // The stamp of the file at `path` (links followed); nothing when it cannot be stat'ed.
  static std::optional<FileStamp> ofPath(const std::filesystem::path& path);
  // The same for `name` in the open folder `folderFd` (AT_FDCWD: a path of its own).
  static std::optional<FileStamp> ofPathAt(int folderFd, const char* name);

  // Whether any later change of the file is bound to give another stamp, judged at
  // `nowRealtimeNs` (the system clock): true once the change time lies further back than the
  // file system's clock tick (settleNs). A stamp that is not settled may hide a change in the
  // same tick, so what was read with it must be read again.
  bool settledAt(std::int64_t nowRealtimeNs) const;

  // How long after its times a stamp settles: a second for a file system that keeps whole
  // seconds (both times without a fraction), else kFineSettleNs, well above the kernel's clock
  // tick for file times (10 ms at the coarsest, HZ=100). A file just written by this very
  // process is then read again once, not at every look for a whole second.
  std::int64_t settleNs() const;
  static constexpr std::int64_t kFineSettleNs = 50'000'000;
};

// The system clock (the one file times are taken from) in nanoseconds since 1970.
std::int64_t realtimeNowNs();

}  // namespace varno
