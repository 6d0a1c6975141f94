/*
 * Creates uniquely named folders and lists them in one set for the whole process, guarded by a
 * mutex. The constructor enters a folder and the destructor takes it out, so the set holds what a
 * final sweep still has to remove.
 */
#include "VarnoTestSupport/TemporaryFolder.hpp"

#include <stdlib.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace varno::testing {
namespace {

std::mutex& standingLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::filesystem::path>& standingFolders() {
  // The set is not destroyed at exit, so a folder object with static lifetime can still erase its
  // entry then.
  static auto* folders = new std::set<std::filesystem::path>;
  return *folders;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so afterwards pattern holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::lock_guard lock(standingLock());
  standingFolders().insert(path_);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  std::lock_guard lock(standingLock());
  standingFolders().erase(path_);
}

void TemporaryFolder::removeEveryStandingFolder() {
  std::lock_guard lock(standingLock());
  for (const auto& folder : standingFolders()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  standingFolders().clear();
}

}  // namespace varno::testing
