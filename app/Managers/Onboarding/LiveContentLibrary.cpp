/*
 * Connects the content import to the agent skill manager and to an injected rules function.
 * Installs and rules imports are passed straight on, while header names and stems are tidied here.
 */
#include "Managers/Onboarding/LiveContentLibrary.hpp"

#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::optional<std::string> LiveContentLibrary::skillHeaderName(std::string_view markdown) const {
  const auto parsed = SkillFrontmatter::parse(markdown);
  if (!parsed.name) return std::nullopt;
  const auto name = trimWhitespaceAndNewlines(*parsed.name);
  // A header name made only of whitespace counts as no name at all.
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::string LiveContentLibrary::skillStem(std::string_view name) const {
  auto stem = AgentSkillManager::titleSlug(name);
  // A title can leave nothing behind as a slug, so a fixed word keeps the stem from being empty.
  return stem.empty() ? "skill" : stem;
}

std::optional<std::string> LiveContentLibrary::installSkill(const std::string& name,
                                                            std::string_view markdown,
                                                            const std::vector<SkillAsset>& assets,
                                                            bool active, bool overwrite) {
  return skills_.installSkill(name, markdown, assets, active, overwrite);
}

std::optional<std::size_t> LiveContentLibrary::importRules(const RuleTarget& target) {
  return importRules_ ? importRules_(target) : std::nullopt;
}

}  // namespace varno
