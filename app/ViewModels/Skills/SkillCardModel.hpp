#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/SkillCatalog.hpp"
#include "Models/AgentSkill.hpp"

namespace varno {

// What a skill's card and its list row show: icon, title, the update badge, description, the
// first tags, the switch with its help and the token estimate. A value computed from the skill
// and the catalog's entry for it; the switch's write goes through `saveActive`.
struct SkillCardModel {
  static constexpr std::string_view activeLabel = "Active";
  static constexpr std::string_view inactiveLabel = "Inactive";
  static constexpr std::string_view activeHelp = "Active \u2014 injected into the system prompt";
  static constexpr std::string_view inactiveHelp = "Inactive";
  static constexpr std::string_view updateText = "update";
  static constexpr std::string_view updateSymbol = "arrow.up.circle.fill";
  static constexpr std::size_t shownTags = 3;

  std::string id;
  std::string title;
  std::string description;
  bool isActive = true;
  // "lightbulb.fill" while active, else "lightbulb"; shown until the icon loads, or instead.
  std::string fallbackSymbol;
  // The owner's avatar on the code-hosting service, for a skill installed from a repository.
  std::optional<std::string> iconURL;
  // The catalog's check found other instructions in the skill's repository.
  bool updateAvailable = false;
  // "A newer version is available on <service>".
  std::string updateHelp;
  // The first three tags in the skill's own order, and "+<n>" for the others.
  std::vector<std::string> tags;
  std::optional<std::string> moreTags;
  // "Active" or "Inactive", and the switch's help.
  std::string activeText;
  std::string switchHelp;
  // "<n> tok".
  std::string tokens;

  // `service` names the skills search service in the badge's help.
  static SkillCardModel of(const AgentSkill& skill, const SkillCatalog& catalog,
                           std::string_view service);

  // The switch: only the `active` value of the skill's file changes, through the library (which
  // reloads, so the card comes back from the file as it then stands).
  static void saveActive(AgentSkillManager& library, const AgentSkill& skill, bool active);
};

}  // namespace varno
