#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// A change the store makes to one-file skills only was asked of a folder skill (a folder of the
// skills folder holding SKILL.md and files of its own): writing one file in its name would leave
// a second skill beside it and its files behind, and removing its text alone would lose them.
// what() says so, naming the skill and the operation.
class FolderSkillError : public std::runtime_error {
 public:
  // `verb`: what was not done to it ("write over", "delete").
  FolderSkillError(const std::string& slug, const std::string& verb)
      : std::runtime_error("skill '" + slug +
                           "' is a folder skill (SKILL.md with files of its own), which this "
                           "tool doesn't " + verb + ": it was left as it is. Change it in Varno, "
                           "which keeps the whole folder in the Trash") {}
};

}  // namespace varno
