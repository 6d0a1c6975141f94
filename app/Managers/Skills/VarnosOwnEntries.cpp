/*
 * Judges whether an entry in a skills folder belongs to the application by comparing its path and
 * contents with the mirror and with the record of made entries. The constructor normalizes the
 * mirror and folder paths and takes the record once, so later checks compare paths in one form.
 * The path-only check rules out unrelated folders cheaply, then reads the entry and passes it to
 * the overload that decides by kind and descends into recorded folders.
 */
#include "Managers/Skills/VarnosOwnEntries.hpp"

#include <algorithm>
#include <system_error>

#include "Managers/Skills/SkillTarget.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Works on the text of the path: "/h/a/../b" becomes "/h/b", and a link is not followed, so a
// link's path keeps naming the link itself.
fs::path normal(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

bool sameLeaf(const SkillEntry& a, const SkillEntry& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SkillEntry::Kind::link:
      return a.linkDestination == b.linkDestination;
    case SkillEntry::Kind::file: {
      if (!a.bytes || !b.bytes) return false;
      const auto bytes = a.bytes();
      // A failed read never matches, not even another failed read, so unreadable files are not
      // taken for the mirror's.
      return bytes && bytes == b.bytes();
    }
    default:
      return false;
  }
}

}  // namespace

VarnosOwnEntries::VarnosOwnEntries(const fs::path& home, fs::path mirror,
                                   std::vector<fs::path> skillFolders)
    : mirror_(normal(mirror)), made_(MadeEntries::recorded(home)) {
  for (const auto& folder : skillFolders) skillFolders_.push_back(normal(folder));
}

VarnosOwnEntries VarnosOwnEntries::forHome(const fs::path& home) {
  return forHome(home, home / ".agent" / "skills-rendered");
}

VarnosOwnEntries VarnosOwnEntries::forHome(const fs::path& home, const fs::path& mirror) {
  std::vector<fs::path> folders;
  for (const auto& target : SkillTarget::all(home)) {
    // Only shared-directory clients count; the extra folders such a client also reads are treated
    // like its main one.
    if (target.mode != SkillTargetMode::sharedDir) continue;
    folders.push_back(target.skillsDir);
    folders.insert(folders.end(), target.alsoReads.begin(), target.alsoReads.end());
  }
  return VarnosOwnEntries(home, mirror, std::move(folders));
}

bool VarnosOwnEntries::inSkillFolder(const fs::path& path) const {
  // Only direct children qualify: with "/h/skills" listed, "/h/skills/a" is in it and
  // "/h/skills/a/b" is not.
  const auto parent = normal(path).parent_path();
  return std::find(skillFolders_.begin(), skillFolders_.end(), parent) != skillFolders_.end();
}

bool VarnosOwnEntries::holds(const fs::path& path) const {
  std::error_code error;
  // The status of the link itself is wanted: a link to a folder must be judged as a link, not as
  // the folder behind it.
  const auto status = fs::symlink_status(path, error);
  if (error) return false;
  if (fs::is_directory(status)) {
    // Only a folder the application made, or one standing where the mirror's copy might: any
    // other folder is the user's without reading it.
    const bool couldBeMirrors = inSkillFolder(path) && fs::is_directory(fs::symlink_status(
                                                           mirror_ / path.filename(), error));
    if (!couldBeMirrors && !made_.folders.contains(normal(path))) return false;
  }
  return holds(path, SkillEntry::at(path));
}

bool VarnosOwnEntries::holds(const fs::path& path, const SkillEntry& entry) const {
  const auto where = normal(path);
  switch (entry.kind) {
    case SkillEntry::Kind::link: {
      // A relative destination counts from the link's folder: "../../m/x" in "/h/c/skills" gives
      // "/h/m/x".
      const auto destination =
          (entry.linkDestination.is_relative() ? where.parent_path() / entry.linkDestination
                                               : entry.linkDestination)
              .lexically_normal();
      // Most links a sync meets lead into the mirror: told without looking them up.
      return isInsideOrSame(destination, mirror_) || made_.links.contains({where, destination});
    }
    case SkillEntry::Kind::file:
      // The name is tested first, so no other file's bytes are read here.
      if (where.filename() != "plugin.json" || !entry.bytes) return false;
      return entry.bytes() == std::string(SkillsInjector::pluginManifest());
    case SkillEntry::Kind::folder:
      if (inSkillFolder(where) && isMirrorsCopy(where, entry)) return true;
      // A folder the application made is its own while everything in it is (the record is
      // only ever as deep as what the application makes, so this never goes deep).
      return made_.folders.contains(where) &&
             std::all_of(entry.children.begin(), entry.children.end(),
                         [&](const SkillEntry& item) { return holds(where / item.name, item); });
    default:
      return false;
  }
}

bool VarnosOwnEntries::isMirrorsCopy(const fs::path& path, const SkillEntry& folder) const {
  const auto mirrors = SkillEntry::at(mirror_ / path.filename());
  if (mirrors.kind != SkillEntry::Kind::folder) return false;
  const auto ours = mirrors.leaves();
  const auto theirs = folder.leaves();
  // Equal counts keep the index below in range for both lists, and one added or removed leaf
  // already rules out a copy.
  if (ours.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (ours[i].first != theirs[i].first || !sameLeaf(*ours[i].second, *theirs[i].second)) {
      return false;
    }
  }
  return true;
}

}  // namespace varno
