#pragma once

#include <filesystem>
#include <optional>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// The folder the user syncs between computers by other means (a cloud drive's local folder, a
// network share, …). Sync through records is available only while "varno.cloud.folder" names an
// absolute path to an existing folder.
class CloudFolder {
 public:
  static constexpr const char* kFolderKey = "varno.cloud.folder";

  explicit CloudFolder(const UserDefaults& defaults) : defaults_(defaults) {}

  std::optional<std::filesystem::path> folder() const {
    const auto text = defaults_.string(kFolderKey);
    if (!text || text->empty()) return std::nullopt;
    std::filesystem::path path(*text);
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
  }
  bool isAvailable() const { return folder().has_value(); }

 private:
  const UserDefaults& defaults_;
};

}  // namespace varno
