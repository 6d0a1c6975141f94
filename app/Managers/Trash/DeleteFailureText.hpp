#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// What the user reads when a delete did not go through, naming the item as its list does.

// The trash could not take the copy, so the item stays where it was.
inline std::string keptBecauseNotTrashed(const std::string& name) {
  return "\u201c" + name + "\u201d could not be moved to the Trash, so Varno kept it.";
}

// Some of a folder skill's files cannot go to the Trash (a link, a file over its bounds), so the
// skill stays whole where it was. `files` are paths inside `folder`, the skill's folder; each is
// named with what keeps it out (a link and where it leads, a file too large, …) as it is on
// disk now, with the folder and what the user can do.
std::string keptBecauseFilesNotTrashed(const std::string& name, const std::filesystem::path& folder,
                                       const std::vector<std::string>& files);

// The copy is in the trash, but the item itself could not be removed.
inline std::string trashedButNotRemoved(const std::string& name, const std::string& error) {
  return "\u201c" + name + "\u201d is in the Trash, but it could not be removed: " + error;
}

}  // namespace varno
