#pragma once

#include <filesystem>
#include <vector>

#include "Managers/Skills/SkillEntry.hpp"
#include "VarnoControlPlane/MadeEntries.hpp"

namespace varno {

// The one rule that tells the application's own entries in a skills folder from the user's,
// for everything that takes "the application's own" away: the skills sync (relinking, its
// clean-up, removing from a client), the uninstall, and "Restore my original setup".
//
// An entry is the application's when the application recorded making it (MadeEntries), or when
// it holds nothing but the mirror's bytes:
// - a link leading into the skills mirror (it holds nothing of its own);
// - in a client's skills folder, a real folder whose files and links are byte for byte those of
//   the mirror's folder of the same name (an earlier version copied the mirror so, before the
//   record existed);
// - the plug-in's manifest, byte for byte the one the application writes;
// - a folder the application recorded making that holds only entries of the application's.
// Everything else is the user's, whatever its SKILL.md says: a line inside a file comes along
// with every copy the user makes of it.
class VarnosOwnEntries {
 public:
  // `skillFolders`: the clients' skills folders, where the application links its skills.
  VarnosOwnEntries(const std::filesystem::path& home, std::filesystem::path mirror,
                   std::vector<std::filesystem::path> skillFolders);
  // Every client's skills folder under the home, and the mirror <home>/.agent/skills-rendered
  // unless another is named.
  static VarnosOwnEntries forHome(const std::filesystem::path& home);
  static VarnosOwnEntries forHome(const std::filesystem::path& home,
                                  const std::filesystem::path& mirror);

  // Whether what stands at the path is the application's own (nothing standing there is not).
  bool holds(const std::filesystem::path& path) const;
  // The same for `entry` standing at `path`: an entry read elsewhere (the snapshot's record, a
  // backup copy) is judged as if it stood there.
  bool holds(const std::filesystem::path& path, const SkillEntry& entry) const;

 private:
  bool inSkillFolder(const std::filesystem::path& path) const;
  bool isMirrorsCopy(const std::filesystem::path& path, const SkillEntry& folder) const;

  std::filesystem::path mirror_;
  std::vector<std::filesystem::path> skillFolders_;
  MadeEntries::Recorded made_;
};

}  // namespace varno
