#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Rules/RuleTarget.hpp"
#include "Managers/Skills/SkillAsset.hpp"

namespace varno {

// What the import of the clients' skills and rules needs of the skill library and the rules
// injector, so that it can be driven with stand-ins.
class ContentLibrary {
 public:
  virtual ~ContentLibrary() = default;

  // The name a skill's header gives (either header form), trimmed; nullopt for none or empty.
  virtual std::optional<std::string> skillHeaderName(std::string_view markdown) const = 0;
  // The library's stem for a skill name.
  virtual std::string skillStem(std::string_view name) const = 0;
  // Installs a skill and returns the stem it was written under; nullopt on failure.
  virtual std::optional<std::string> installSkill(const std::string& name,
                                                  std::string_view markdown,
                                                  const std::vector<SkillAsset>& assets,
                                                  bool active, bool overwrite) = 0;
  // Copies the user's own text of a rules file into the rule library as an inactive rule, once;
  // the length of the text, or nullopt when nothing was imported.
  virtual std::optional<std::size_t> importRules(const RuleTarget& target) = 0;
};

}  // namespace varno
