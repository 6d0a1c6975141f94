#pragma once

#include <string>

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
  // folder; `content` the text of its markdown file.
  virtual bool trashSkill(const std::string& title, const std::string& filename,
                          const std::string& content) = 0;
  // `filename` is the rule's file name; `content` its text.
  virtual bool trashRule(const std::string& filename, const std::string& content, bool isActive,
                         bool isGlobal) = 0;
};

}  // namespace varno
