#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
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

// What a walk does after handing over an item.
enum class Next {
  goOn,
  // The item, a folder, is not entered.
  skipInside,
  // The rest of the item's own folder is not listed (its names are not looked at one by one).
  skipTheRestOfItsFolder,
};
// Walks as items() does, handing each item to `visit` as it is found, so a walk that needs only
// part of a tree reads only that part. False when the root cannot be opened.
bool walk(const std::filesystem::path& root, const std::function<Next(const Item&)>& visit);

// Counts the walks made while it lives, and the items they listed (one status read each), by
// root: work that must walk each folder once, or only so far, is held to it by counting. One at
// a time; the walks of every thread count.
class Count {
 public:
  Count();
  ~Count();
  Count(const Count&) = delete;
  Count& operator=(const Count&) = delete;

  std::map<std::filesystem::path, int> byRoot() const;
  std::map<std::filesystem::path, long long> itemsByRoot() const;
  // Called by each walk, and for each item it lists.
  static void note(const std::filesystem::path& root);
  static void noteItems(const std::filesystem::path& root, long long items);

 private:
  mutable std::mutex lock_;
  std::map<std::filesystem::path, int> byRoot_;
  std::map<std::filesystem::path, long long> itemsByRoot_;
};

}  // namespace varno::TreeWalk
