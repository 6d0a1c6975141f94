#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// What stands at one path of a skills folder, as far as telling the application's entries from
// the user's needs it: read from the disk, or built from the onboarding snapshot's record of a
// folder as it was then.
struct SkillEntry {
  enum class Kind { missing, link, file, folder, other };

  std::string name;
  Kind kind = Kind::missing;
  // A link's destination, as written.
  std::filesystem::path linkDestination;
  // A file's bytes, read only when asked; nullopt when they cannot be read.
  std::function<std::optional<std::string>()> bytes;
  // A folder's items.
  std::vector<SkillEntry> children;

  // Reads the path without following a link standing there; a folder with everything below it
  // (bytes still unread). A folder that cannot be listed whole is `other`.
  static SkillEntry at(const std::filesystem::path& path);

  // The item of that name, added as `kind` when there is none yet.
  SkillEntry& child(const std::string& childName, Kind childKind);
  // Every item below a folder that is no folder, by "/"-separated relative path, sorted;
  // folders that hold nothing add nothing. Walks with its own stack.
  std::vector<std::pair<std::string, const SkillEntry*>> leaves() const;
};

}  // namespace varno
