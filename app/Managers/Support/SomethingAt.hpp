#pragma once

#include <filesystem>
#include <system_error>

namespace varno {

// Whether anything, a dangling link included, stands at the path; false when that cannot be told.
inline bool somethingAt(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Whether a folder itself stands at the path, not a link to one.
inline bool realFolderAt(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
}

}  // namespace varno
