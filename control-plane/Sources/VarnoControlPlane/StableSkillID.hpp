#pragma once

#include <string>
#include <string_view>

namespace varno {

// The file-safe name of a skill, derived from its title. It is also the skills mirror's rule
// for a safe folder name. The store names its single-file skills by a different rule.
struct StableSkillID {
  // Lower-cases the title, then walks its user-perceived characters (grapheme clusters): a space
  // becomes "-", an ASCII letter, digit, "-" or "_" stays, and everything else is dropped,
  // including any character made of more than one code point (a letter with a combining
  // accent, an emoji sequence). Runs of "-" collapse to one, "-" is trimmed from both ends, and
  // an empty result becomes "skill". The result is therefore always one plain path component.
  static std::string slug(std::string_view title);
};

}  // namespace varno
