#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Managers/Skills/MirrorEdit.hpp"

namespace varno::LeftOutCarry {

// What the user put where a client reads a skill that the mirror cannot carry (hidden entries,
// links, files over a skill's bounds: MirrorFolderState::Uncarried) lies in the mirror's folder,
// which the client reached through its link. When the link goes (the Sync sheet's remove, the
// uninstall), it must not be left where no client shows it: it stays where that client reads
// the skill, in a real folder at the link's place.
enum class How {
  // No other client reaches the mirror's folder any more: the items leave it.
  move,
  // Others still do: they keep them, and this client's folder gets copies (hard links where the
  // file system has them, so a large file takes no second room).
  copy,
};

// Puts each item of `leftOut` (by relative path) from `mirrorFolder` at the same path below
// `entry`, making `entry` and the folders between real folders where nothing stands (a folder
// of the user's standing there, such as a skill of theirs given back, takes them in). An item
// whose place is taken goes beside it as "<name>.kept-<stamp>". An item inside another one
// named goes with it. Returns the paths that could not be placed (they stay in the mirror).
std::vector<std::string> carry(const std::filesystem::path& mirrorFolder,
                               const std::map<std::string, MirrorFolderState::LeftOut>& leftOut,
                               const std::filesystem::path& entry, How how);

}  // namespace varno::LeftOutCarry
