#pragma once

#include <string>
#include <string_view>

namespace varno {

class AgentSkillManager;

// The title for a new skill: `base` ("New Skill") while no skill file or folder has its name,
// else "New Skill 2", "New Skill 3", … The library writes a new skill under its title's name
// and trashes what is there, so a second press with the same title would replace the first new
// skill, edits and all.
std::string freeSkillTitle(const AgentSkillManager& skills, std::string_view base);

}  // namespace varno
