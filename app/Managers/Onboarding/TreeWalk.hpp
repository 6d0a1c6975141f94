#pragma once

#include <filesystem>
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
};

// Every item below `root`, all depths, hidden ones included, depth first with the names of a
// folder in ascending order. Links are listed but never entered; `root` itself may be a link to
// a folder. Folders that cannot be opened below the root are listed but not entered. nullopt
// when the root cannot be opened. The walk keeps its own stack, so a deep tree cannot exhaust
// the call stack.
std::optional<std::vector<Item>> items(const std::filesystem::path& root);

}  // namespace varno::TreeWalk
