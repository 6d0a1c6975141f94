#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Managers/Skills/AgentSkill.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// The application's skill library over <home>/.agent/skills (the home folder, never
// AGENT_HOME). Lives on the main thread: every call and every observer runs there. The list is
// published to observers after each load.
class AgentSkillManager {
 public:
  // The name of a folder skill's markdown file.
  static constexpr const char* folderSkillFileName = "SKILL.md";

  // Touches no file; loadSkills() or initialLoad() reads the folder.
  AgentSkillManager(const std::filesystem::path& home, SelfWriteGuard& guard);
  AgentSkillManager(const AgentSkillManager&) = delete;
  AgentSkillManager& operator=(const AgentSkillManager&) = delete;

  // The application's manager for the current user's home folder, made (and loaded) on first
  // use.
  static AgentSkillManager& shared();

  const std::filesystem::path& skillsDirectory() const { return skillsDirectory_; }
  // Sorted by title (code-point order).
  const std::vector<AgentSkill>& skills() const { return skills_; }
  bool isInitializing() const { return initializing_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Where deleted skills go; without one, deleting keeps the skill.
  void setTrash(TrashSink* trash) { trash_ = trash; }

  // The work that follows every successful load once the manager is initialised (regenerating
  // the skills mirror, then the automatic sync of the clients).
  void setAfterLoad(std::function<void()> afterLoad) { afterLoad_ = std::move(afterLoad); }

  // The first load, while the manager counts as initialising: the after-load work does not run.
  void initialLoad();

  // Lists the skills folder (top-level "*.md" files and folders holding SKILL.md), parses each
  // skill, sorts and publishes the list, then runs the after-load work. A listing failure logs
  // "Failed to list skills in directory: <error>" and publishes an empty list without the
  // after-load work, so a passing failure never unlinks the clients' skills. Never throws.
  void loadSkills();

  // Puts a copy of the skill with this id (its title, file or folder name and markdown text) in
  // the trash, then removes its file or folder and reloads. When the trash cannot take the copy,
  // the skill stays. Never throws; failures are logged.
  void deleteSkill(const std::string& id);

  // Writes `content` into the skills folder under `filename`, or a "-restored" variant of it
  // when taken, then reloads. A name without the ".md" extension is a folder skill's folder: the
  // content becomes its SKILL.md. Never throws; a failure is logged as "Failed to restore skill
  // <filename>: <error>".
  void restoreSkill(const std::string& filename, const std::string& content);

 private:
  std::filesystem::path skillsDirectory_;
  SelfWriteGuard& guard_;
  TrashSink* trash_ = nullptr;
  std::function<void()> afterLoad_;
  bool initializing_ = false;
  std::vector<AgentSkill> skills_;
  ObserverList observers_;
};

}  // namespace varno
