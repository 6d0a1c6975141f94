#include "QuorlMCPStore/Files/FileStamp.hpp"

#include <fcntl.h>
#include <time.h>

namespace varno {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

constexpr std::int64_t kSecondNs = 1'000'000'000;

}  // namespace

FileStamp FileStamp::of(const struct stat& status) {
  return FileStamp{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                   nanoseconds(status.st_ctim)};
}

std::optional<FileStamp> FileStamp::ofPath(const std::filesystem::path& path) {
  return ofPathAt(AT_FDCWD, path.c_str());
}

std::optional<FileStamp> FileStamp::ofPathAt(int folderFd, const char* name) {
  struct stat status {};
  if (::fstatat(folderFd, name, &status, 0) != 0) return std::nullopt;
  return of(status);
}

std::int64_t FileStamp::settleNs() const {
  // Times in whole seconds come from a file system that keeps no finer ones: a change within
  // the same second keeps them. Any other keeps the kernel's clock tick, a few milliseconds at
  // most, so a change that late already shows.
  const bool wholeSeconds = modifiedNs % kSecondNs == 0 && changedNs % kSecondNs == 0;
  return wholeSeconds ? kSecondNs : kFineSettleNs;
}

bool FileStamp::settledAt(std::int64_t nowRealtimeNs) const {
  const std::int64_t settle = settleNs();
  return changedNs < nowRealtimeNs - settle && modifiedNs < nowRealtimeNs - settle;
}

std::int64_t realtimeNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace varno
