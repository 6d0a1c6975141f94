#include "QuorlMCPStore/Files/FileStamp.hpp"

#include <fcntl.h>
#include <time.h>

namespace varno {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Far above the clock tick of any local file system (a few milliseconds at most).
constexpr std::int64_t kSettleNs = 1'000'000'000;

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

bool FileStamp::settledAt(std::int64_t nowRealtimeNs) const {
  return changedNs < nowRealtimeNs - kSettleNs && modifiedNs < nowRealtimeNs - kSettleNs;
}

std::int64_t realtimeNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace varno
