/*
 * Lets the content import work on the application's skill library through the ContentLibrary
 * interface. The object holds a reference to the skill manager, which must outlive it, and owns
 * its rules function.
 */
#pragma once

#include <functional>

#include "Managers/Onboarding/ContentLibrary.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"

namespace varno {

// The skill library itself behind ContentLibrary; rules are imported by the given function (the
// rules injector's first-time import).
class LiveContentLibrary : public ContentLibrary {
 public:
  using RulesImport = std::function<std::optional<std::size_t>(const RuleTarget&)>;

  // An empty `importRules` is allowed: importRules() then returns nullopt for every target.
  LiveContentLibrary(AgentSkillManager& skills, RulesImport importRules)
      : skills_(skills), importRules_(std::move(importRules)) {}

  std::optional<std::string> skillHeaderName(std::string_view markdown) const override;
  std::string skillStem(std::string_view name) const override;
  std::optional<std::string> installSkill(const std::string& name, std::string_view markdown,
                                          const std::vector<SkillAsset>& assets, bool active,
                                          bool overwrite) override;
  std::optional<std::size_t> importRules(const RuleTarget& target) override;

 private:
  AgentSkillManager& skills_;
  RulesImport importRules_;
};

}  // namespace varno
