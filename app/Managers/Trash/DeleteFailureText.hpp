#pragma once

#include <string>

namespace varno {

// What the user reads when a delete did not go through, naming the item as its list does.

// The trash could not take the copy, so the item stays where it was.
inline std::string keptBecauseNotTrashed(const std::string& name) {
  return "\u201c" + name + "\u201d could not be moved to the Trash, so Varno kept it.";
}

// The copy is in the trash, but the item itself could not be removed.
inline std::string trashedButNotRemoved(const std::string& name, const std::string& error) {
  return "\u201c" + name + "\u201d is in the Trash, but it could not be removed: " + error;
}

}  // namespace varno
