/*
 * Lets manager tests see what was sent to the trash without writing files. Each method returns
 * accept and appends to its list just when that is true, so a refused item leaves no entry.
 */
#pragma once

#include <string>
#include <vector>

#include "Managers/Trash/TrashSink.hpp"

namespace varno::testing {

// Records what the managers hand to the trash; `accept` false plays a trash that cannot write.
class FakeTrash : public TrashSink {
 public:
  struct Server {
    std::string name;
    ServerEntry entry;
  };
  struct File {
    std::string name;
    std::string filename;
    std::string content;
    bool isActive = false;
    bool isGlobal = false;
  };

  bool trashServer(const std::string& name, const ServerEntry& entry) override {
    if (accept) servers.push_back({name, entry});
    return accept;
  }
  bool trashSkill(const std::string& title, const std::string& filename,
                  const std::string& content, const std::vector<SkillAsset>& = {}) override {
    // The assets are not kept, so a test cannot check them here, and both flags stay false.
    if (accept) skills.push_back({title, filename, content});
    return accept;
  }
  bool trashRule(const std::string& filename, const std::string& content, bool isActive,
                 bool isGlobal) override {
    // A rule comes without a title, so its file name serves as the name too.
    if (accept) rules.push_back({filename, filename, content, isActive, isGlobal});
    return accept;
  }

  bool accept = true;
  std::vector<Server> servers;
  std::vector<File> skills;
  std::vector<File> rules;
};

}  // namespace varno::testing
