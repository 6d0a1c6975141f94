#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Skills/SkillTarget.hpp"

namespace varno {

// Where one skills target stands relative to the skills mirror.
enum class SkillsTargetStatus {
  // The client's own folder is missing.
  clientAbsent,
  // No link of the target's skills folder leads into the mirror.
  notInjected,
  // Some links lead into the mirror, but not one live link for every mirrored skill.
  needsSync,
  // Every mirrored skill has a live link of its own name in the target's skills folder.
  inSync,
};

// What remove() did to one target.
struct SkillsRemovalSummary {
  // The number of entries deleted from the target's skills folder.
  std::size_t removedCount = 0;
};

// Places the mirrored skills (<home>/.agent/skills-rendered/<name>) into the clients' skills
// folders as symbolic links, and takes them away again. A link counts as the application's when
// it leads into the mirror folder; everything else in a client's folder is the user's and is
// never touched. Lives on the main thread; observers run there after every change.
class SkillsInjector {
 public:
  explicit SkillsInjector(const std::filesystem::path& home);
  SkillsInjector(const SkillsInjector&) = delete;
  SkillsInjector& operator=(const SkillsInjector&) = delete;

  // The application's injector for the current user's home folder, made on first use.
  static SkillsInjector& shared();

  const std::filesystem::path& mirrorURL() const { return mirrorURL_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Never throws; an unreadable folder counts as holding nothing.
  SkillsTargetStatus status(const SkillTarget& target) const;

  // Deletes the application's links from the target's skills folder; entries that cannot be
  // deleted are skipped. Notifies the observers. Never throws.
  SkillsRemovalSummary remove(const SkillTarget& target);

 private:
  // Whether `link` is a symbolic link that leads into the mirror folder.
  bool isManagedLink(const std::filesystem::path& link) const;

  std::filesystem::path mirrorURL_;
  ObserverList observers_;
};

}  // namespace varno
