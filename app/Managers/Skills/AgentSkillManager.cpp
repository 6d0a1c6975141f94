#include "Managers/Skills/AgentSkillManager.hpp"

#include <algorithm>
#include <optional>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"
#include "QuorlMCPStore/SkillFile.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kSkillExtension = ".md";

// The skill at one entry of the skills folder, or nullopt when the entry is no skill.
std::optional<AgentSkill> skillAt(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  const std::string name = path.filename().string();
  // Hidden entries include the temporary twins of files being replaced.
  if (name.starts_with('.')) return std::nullopt;
  std::error_code error;
  AgentSkill skill;
  skill.id = name;
  skill.url = path;
  if (entry.is_directory(error)) {
    skill.isFolder = true;
    skill.markdownURL = path / AgentSkillManager::folderSkillFileName;
    if (!fs::is_regular_file(skill.markdownURL, error)) return std::nullopt;
  } else if (path.extension() == kSkillExtension && entry.is_regular_file(error)) {
    skill.markdownURL = path;
  } else {
    return std::nullopt;
  }
  try {
    const auto baseName = skill.isFolder ? name : path.stem().string();
    Skill parsed = skillfile::parseSkill(readUtf8File(skill.markdownURL), baseName);
    skill.slug = std::move(parsed.slug);
    skill.title = std::move(parsed.title);
    skill.description = std::move(parsed.description);
    skill.active = parsed.active;
    skill.tags = std::move(parsed.tags);
    skill.body = std::move(parsed.body);
  } catch (const std::exception& failure) {
    appLog("Failed to read skill " + name + ": " + failure.what());
    return std::nullopt;
  }
  return skill;
}

}  // namespace

AgentSkillManager::AgentSkillManager(const fs::path& home, SelfWriteGuard& guard)
    : skillsDirectory_(home / ".agent" / "skills"), guard_(guard) {}

AgentSkillManager& AgentSkillManager::shared() {
  static AgentSkillManager manager(homeFolder(), SelfWriteGuard::shared());
  [[maybe_unused]] static const bool loaded = (manager.initialLoad(), true);
  return manager;
}

void AgentSkillManager::initialLoad() {
  initializing_ = true;
  loadSkills();
  initializing_ = false;
}

void AgentSkillManager::loadSkills() {
  std::vector<AgentSkill> skills;
  try {
    for (const auto& entry : fs::directory_iterator(skillsDirectory_)) {
      if (auto skill = skillAt(entry)) skills.push_back(std::move(*skill));
    }
  } catch (const std::exception& error) {
    appLog(std::string("Failed to list skills in directory: ") + error.what());
    skills_.clear();
    observers_.notify();
    return;
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const AgentSkill& a, const AgentSkill& b) { return a.title < b.title; });
  skills_ = std::move(skills);
  observers_.notify();
  if (!initializing_ && afterLoad_) afterLoad_();
}

void AgentSkillManager::deleteSkill(const std::string& id) {
  const auto found = std::find_if(skills_.begin(), skills_.end(),
                                  [&](const AgentSkill& skill) { return skill.id == id; });
  if (found == skills_.end()) {
    appLog("AgentSkillManager: no skill " + id + " to delete");
    return;
  }
  const AgentSkill skill = *found;
  std::string content;
  try {
    content = readUtf8File(skill.markdownURL);
  } catch (const std::exception& error) {
    appLog("Failed to delete skill " + skill.title + ": " + error.what());
    return;
  }
  if (!trash_ || !trash_->trashSkill(skill.title, skill.url.filename().string(), content)) {
    appLog("Failed to delete skill " + skill.title + ": it could not be moved to the trash");
    return;
  }
  try {
    guardedWrite(guard_, skill.url, [&] { fs::remove_all(skill.url); });
  } catch (const std::exception& error) {
    appLog("Failed to delete skill " + skill.title + ": " + error.what());
  }
  loadSkills();
}

void AgentSkillManager::restoreSkill(const std::string& filename, const std::string& content) {
  try {
    const std::string free = restoredName::freeFileIn(skillsDirectory_, filename);
    // A folder skill comes back as a folder: a bare file without the extension would not be
    // listed as a skill at all.
    const bool isFolder = fs::path(filename).extension() != kSkillExtension;
    const fs::path target = skillsDirectory_ / free;
    if (isFolder) fs::create_directory(target);
    const fs::path file = isFolder ? target / folderSkillFileName : target;
    guardedWrite(guard_, file, [&] { writeFileAtomically(file, content); });
  } catch (const std::exception& error) {
    appLog("Failed to restore skill " + filename + ": " + error.what());
  }
  loadSkills();
}

}  // namespace varno
