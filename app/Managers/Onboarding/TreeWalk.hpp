#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varno::TreeWalk {

// One item below a walked folder.
struct Item {
  std::string relativePath;  // "/"-separated, no leading "/"
  std::filesystem::path path;
  // The item's own status (a link is not followed); nullopt when it could not be read.
  std::optional<std::filesystem::file_status> status;
  // The same status as the system gives it (size, times, device and inode), set with `status`:
  // the one status read the walk makes of each item.
  struct stat info {};
};

// Every item below `root`, all depths, hidden ones included, depth first with the names of a
// folder in ascending order. Links are listed but never entered; `root` itself may be a link to
// a folder. Folders that cannot be opened below the root are listed but not entered. nullopt
// when the root cannot be opened. The walk keeps its own stack, so a deep tree cannot exhaust
// the call stack.
std::optional<std::vector<Item>> items(const std::filesystem::path& root);

// Counts the walks `items` makes while it lives, by root: work that must walk each folder once
// is held to it by counting. One at a time; the walks of every thread count.
class Count {
 public:
  Count();
  ~Count();
  Count(const Count&) = delete;
  Count& operator=(const Count&) = delete;

  std::map<std::filesystem::path, int> byRoot() const;
  // Called by each walk.
  static void note(const std::filesystem::path& root);

 private:
  mutable std::mutex lock_;
  std::map<std::filesystem::path, int> byRoot_;
};

}  // namespace varno::TreeWalk
