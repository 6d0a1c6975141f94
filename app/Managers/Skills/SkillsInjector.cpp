#include "Managers/Skills/SkillsInjector.hpp"

#include <set>
#include <string>

#include "QuorlMCPStore/HomeFolder.hpp"
#include "QuorlMCPStore/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The entries of a folder; empty when it cannot be listed.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace

SkillsInjector::SkillsInjector(const fs::path& home)
    : mirrorURL_((home / ".agent" / "skills-rendered").lexically_normal()) {}

SkillsInjector& SkillsInjector::shared() {
  static SkillsInjector injector(homeFolder());
  return injector;
}

bool SkillsInjector::isManagedLink(const fs::path& link) const {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error))) return false;
  fs::path destination = fs::read_symlink(link, error);
  if (error) return false;
  if (destination.is_relative()) destination = link.parent_path() / destination;
  destination = destination.lexically_normal();
  return isInsideOrSame(destination, mirrorURL_) && destination != mirrorURL_;
}

SkillsTargetStatus SkillsInjector::status(const SkillTarget& target) const {
  std::error_code error;
  if (!fs::is_directory(target.baseDir, error)) return SkillsTargetStatus::clientAbsent;

  std::set<std::string> mirrored;
  for (const auto& entry : entriesOf(mirrorURL_)) {
    const auto name = entry.filename().string();
    if (!name.starts_with('.')) mirrored.insert(name);
  }

  bool anyManaged = false;
  bool stale = false;
  std::set<std::string> linked;
  for (const auto& entry : entriesOf(target.skillsDir)) {
    if (!isManagedLink(entry)) continue;
    anyManaged = true;
    const auto name = entry.filename().string();
    // A link whose skill left the mirror, or that leads to another mirrored skill, is stale.
    const bool live = fs::exists(entry, error);
    if (live && fs::equivalent(entry, mirrorURL_ / name, error) && !error) {
      linked.insert(name);
    } else {
      stale = true;
    }
  }
  if (!anyManaged) return SkillsTargetStatus::notInjected;
  if (stale || linked != mirrored) return SkillsTargetStatus::needsSync;
  return SkillsTargetStatus::inSync;
}

SkillsRemovalSummary SkillsInjector::remove(const SkillTarget& target) {
  SkillsRemovalSummary summary;
  for (const auto& entry : entriesOf(target.skillsDir)) {
    if (!isManagedLink(entry)) continue;
    std::error_code error;
    // Deletes the link itself, never what it leads to.
    if (fs::remove(entry, error) && !error) ++summary.removedCount;
  }
  observers_.notify();
  return summary;
}

}  // namespace varno
