/*
 * Finds an unused skill title by probing the skills folder for a file or folder under each
 * candidate's slug. With "New Skill" and "New Skill 2" taken, it returns "New Skill 3".
 */
#include "ViewModels/Shell/FreeSkillTitle.hpp"

#include <filesystem>
#include <system_error>

#include "Managers/Skills/AgentSkillManager.hpp"

namespace varno {

std::string freeSkillTitle(const AgentSkillManager& skills, std::string_view base) {
  const auto& folder = skills.skillsDirectory();
  const auto taken = [&](const std::string& title) {
    const auto stem = AgentSkillManager::titleSlug(title);
    // With an error code, a failed check counts as not existing instead of throwing.
    std::error_code error;
    return std::filesystem::exists(folder / (stem + ".md"), error) ||
           std::filesystem::exists(folder / stem, error);
  };
  std::string title(base);
  for (int number = 2; taken(title); ++number)
    title = std::string(base) + " " + std::to_string(number);
  return title;
}

}  // namespace varno
