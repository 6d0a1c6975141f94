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

  // Removes every folder made here that still stands: for a process that ends with _exit (a
  // test run in a process of its own), whose destructors never run.
  static void removeEveryStandingFolder();

 private:
  std::filesystem::path path_;
};

}  // namespace varno::testing
