#pragma once

#include <filesystem>
#include <string>

namespace varno::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  // The folder is named <prefix>-<six random characters>.
  explicit TemporaryFolder(const std::string& prefix = "varno-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace varno::testing
