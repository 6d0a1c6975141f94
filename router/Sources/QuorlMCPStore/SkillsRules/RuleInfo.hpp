#pragma once

#include <string>

#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"

namespace varno {

// A rule as the store lists it; not stored, so it has no JSON form.
struct RuleInfo {
  std::string filename;  // the name in the rules folder
  RuleEditor editor = RuleEditor::generic;
  bool isActive = true;
  bool isGlobal = true;

  const std::string& id() const { return filename; }

  bool operator==(const RuleInfo&) const = default;
};

}  // namespace varno
