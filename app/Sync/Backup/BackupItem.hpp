#pragma once

#include <chrono>
#include <filesystem>

namespace varno {

// One pack in the Backups folder; identified by its path.
struct BackupItem {
  using Date = std::chrono::system_clock::time_point;

  // Stands for a modification date that could not be read: older than any real one.
  static constexpr Date distantPast() { return Date::min(); }

  std::filesystem::path url;
  // The file's modification time, or distantPast().
  Date date = distantPast();
  // True exactly for "latest.varnopack".
  bool isLatest = false;

  bool operator==(const BackupItem&) const = default;
};

}  // namespace varno
