/*
 * Builds a skill's card as a plain value from the skill and its catalog entry, and passes the
 * switch's write on to the library.
 */
#include "ViewModels/Skills/SkillCardModel.hpp"

namespace varno {

SkillCardModel SkillCardModel::of(const AgentSkill& skill, const SkillCatalog& catalog,
                                  std::string_view service) {
  SkillCardModel card;
  card.id = skill.id;
  card.title = skill.title;
  card.description = skill.description;
  card.isActive = skill.isActive;
  card.fallbackSymbol = skill.isActive ? "lightbulb.fill" : "lightbulb";
  card.iconURL = catalog.iconURL(skill);
  const auto meta = catalog.meta(skill);
  // A skill without a catalog entry shows no update badge.
  card.updateAvailable = meta && meta->hasUpdate();
  card.updateHelp = "A newer version is available on " + std::string(service);
  for (std::size_t index = 0; index < skill.tags.size() && index < shownTags; ++index) {
    card.tags.push_back(skill.tags[index]);
  }
  // Set only when tags were left out: five tags give three and "+2", while exactly three leave it
  // empty.
  if (skill.tags.size() > shownTags) {
    card.moreTags = "+" + std::to_string(skill.tags.size() - shownTags);
  }
  card.activeText = skill.isActive ? activeLabel : inactiveLabel;
  card.switchHelp = skill.isActive ? activeHelp : inactiveHelp;
  card.tokens = std::to_string(skill.estimatedTokens) + " tok";
  return card;
}

void SkillCardModel::saveActive(AgentSkillManager& library, const AgentSkill& skill, bool active) {
  // The card itself is not touched; a caller needs a new one to show the change.
  library.setSkillActive(skill, active);
}

}  // namespace varno
