/*
 * Keeps a mutex-guarded map from path text to the modification time read after the last write, and
 * compares that time with a fresh lstat on request. Paths are keyed as spelled, so writer and
 * watcher must use the same spelling.
 */
#include "VarnoControlPlane/SelfWriteGuard.hpp"

#include <sys/stat.h>

namespace varno {

SelfWriteGuard& SelfWriteGuard::shared() {
  static SelfWriteGuard guard;
  return guard;
}

void SelfWriteGuard::willWrite(const std::filesystem::path& file) {
  std::lock_guard lock(lock_);
  expected_.erase(file.string());
}

void SelfWriteGuard::didWrite(const std::filesystem::path& file) {
  const auto date = modificationDate(file);
  std::lock_guard lock(lock_);
  if (date) {
    expected_.insert_or_assign(file.string(), *date);
  } else {
    expected_.erase(file.string());
  }
}

bool SelfWriteGuard::isSelfCaused(const std::filesystem::path& file) const {
  std::optional<Date> recorded;
  {
    // The date is copied out so that the lstat below runs without the lock.
    std::lock_guard lock(lock_);
    if (auto found = expected_.find(file.string()); found != expected_.end()) {
      recorded = found->second;
    }
  }
  if (!recorded) return false;
  const auto current = modificationDate(file);
  return current && *current == *recorded;
}

std::optional<SelfWriteGuard::Date> SelfWriteGuard::modificationDate(
    const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
  // Recording and checking both cut the time to the clock's tick here, so equal file times compare
  // equal.
  const auto sinceEpoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

}  // namespace varno
