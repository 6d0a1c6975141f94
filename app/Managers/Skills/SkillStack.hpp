#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/AgentSkill.hpp"

namespace varno {

// One stack of the skills shelf: the skills of one origin repository, or a stack the user made.
struct SkillStack {
  // "manual:<UUID>" for a stack the user made, "<owner>/<repo>" for an origin repository.
  std::string id;
  std::string name;
  bool isManual = false;
  // In the order of the skill list the shelf was computed from.
  std::vector<AgentSkill> skills;
  std::optional<std::string> iconURL;
  std::optional<std::string> description;

  // Members compare by their ids.
  friend bool operator==(const SkillStack&, const SkillStack&) = default;

  // At least one member, and every member active.
  bool allActive() const;
};

}  // namespace varno
