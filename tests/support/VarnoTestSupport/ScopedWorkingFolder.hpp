#pragma once

#include <filesystem>

namespace varno::testing {

// Runs the process in `folder` until it goes, then where it ran before: for code that must not
// depend on the folder the program runs in.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() {
    std::error_code error;
    std::filesystem::current_path(before_, error);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace varno::testing
