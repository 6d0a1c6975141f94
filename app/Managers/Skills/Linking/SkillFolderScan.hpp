#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varno {

class VarnosOwnEntries;

// What one entry of a client's skills folder is, as far as linking needs it. Read without
// following a link that stands there.
struct SkillFolderEntry {
  // A symbolic link, a dangling one too.
  bool isLink = false;
  // A folder itself, not a link to one.
  bool isRealFolder = false;
  // Where a link leads, made absolute against the link's folder and standardised; nullopt for
  // anything else, and for a link that cannot be read.
  std::optional<std::filesystem::path> linkDestination;
  // The application's own (VarnosOwnEntries); everything else is the user's.
  bool isVarnos = false;

  // Reads the one entry at `path`; nullopt when nothing stands there.
  static std::optional<SkillFolderEntry> at(const std::filesystem::path& path,
                                            const VarnosOwnEntries& own);
};

// One client skills folder as one listing found it: each entry by its name, and the user's own
// skills by the name their SKILL.md gives. A sync lists each folder once and looks every skill
// up in what it found, so its cost grows with the folder, not with the folder times the
// library. A folder that cannot be listed is read one name at a time instead, and no skill in it
// is known by another name.
class SkillFolderScan {
 public:
  // Lists `folder` now. `own` must outlive the scan.
  SkillFolderScan(std::filesystem::path folder, const VarnosOwnEntries& own);

  const std::filesystem::path& folder() const { return folder_; }
  // Whether the listing succeeded (a missing folder lists as empty).
  bool isListed() const { return listed_; }
  // What stands at `name` in the folder, as the listing found it; nullopt for nothing.
  std::optional<SkillFolderEntry> find(const std::string& name) const;
  // Whether an entry named otherwise holds the user's own skill giving `name` as its name in its
  // SKILL.md (through a link too): a client lists skills by that name, so a link named `name`
  // beside it would list it twice. The first call reads each such SKILL.md once.
  bool holdsSkillNamedOtherwise(const std::string& name);
  // Every entry the listing gave, by name (empty when the folder could not be listed).
  const std::map<std::string, SkillFolderEntry>& entries() const { return entries_; }

 private:
  std::filesystem::path folder_;
  const VarnosOwnEntries* own_;
  bool listed_ = false;
  std::map<std::string, SkillFolderEntry> entries_;
  // The user's entries' names by the name their SKILL.md gives, once read.
  std::optional<std::map<std::string, std::vector<std::string>>> byDeclaredName_;
};

}  // namespace varno
