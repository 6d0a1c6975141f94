#pragma once

#include <string>
#include <vector>

#include "Managers/Skills/SkillAsset.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// Where the server, skill and rule managers put a copy of what the user deletes, so it can be
// restored later. Each call returns whether the copy was recorded; a manager deletes the
// original only then, so a trash that cannot write never costs the user an item.
class TrashSink {
 public:
  virtual ~TrashSink() = default;

  // `name` is the server's name; `entry` its router_config.json entry.
  virtual bool trashServer(const std::string& name, const ServerEntry& entry) = 0;
  // `title` is the display name; `filename` the skill's file or folder name in the skills
  // folder; `content` the text of its markdown file; `files` a folder skill's other files, each
  // with its bytes and mode, so the folder comes back whole.
  virtual bool trashSkill(const std::string& title, const std::string& filename,
                          const std::string& content,
                          const std::vector<SkillAsset>& files = {}) = 0;
  // The same for a skill an install replaced: the Trash shows it as replaced, and restoring it
  // puts it back in its place.
  virtual bool trashReplacedSkill(const std::string& title, const std::string& filename,
                                  const std::string& content,
                                  const std::vector<SkillAsset>& files) {
    return trashSkill(title, filename, content, files);
  }
  // `filename` is the rule's file name; `content` its text.
  virtual bool trashRule(const std::string& filename, const std::string& content, bool isActive,
                         bool isGlobal) = 0;
};

}  // namespace varno
