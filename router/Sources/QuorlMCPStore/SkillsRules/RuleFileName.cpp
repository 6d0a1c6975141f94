#include "QuorlMCPStore/SkillsRules/RuleFileName.hpp"

#include <algorithm>
#include <array>

#include "QuorlMCPStore/Files/AtomicFile.hpp"

namespace varno {
namespace {

// Folder clutter that is never a rule although it begins with a dot.
constexpr std::array<std::string_view, 4> kNotRules{".DS_Store", ".git", ".gitignore",
                                                    ".localized"};

}  // namespace

bool isRuleFileName(std::string_view name) {
  if (std::find(kNotRules.begin(), kNotRules.end(), name) != kNotRules.end()) return false;
  // A rule being replaced right now has a hidden temporary twin; it is not a rule of its own.
  if (isAtomicWriteTemporaryName(name)) return false;
  return name.ends_with(".md") || name.ends_with(".mdc") || name.starts_with('.');
}

}  // namespace varno
