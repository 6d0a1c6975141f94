#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Models/AgentSkill.hpp"

namespace varno {

// Records once keyed by a skill's title move to its skill key. A record stays where it is when
// its key is a current skill key, names no skill's title (the first skill of a title wins), or
// the skill key has a record already. Returns whether any record moved.
template <typename Record>
bool moveTitleKeysToSkillKeys(std::map<std::string, Record>& records,
                              const std::vector<AgentSkill>& skills) {
  std::set<std::string> keys;
  std::map<std::string, std::string> keyByTitle;
  for (const auto& skill : skills) {
    const std::string key = AgentSkillManager::skillKey(skill);
    keys.insert(key);
    keyByTitle.emplace(skill.title, key);
  }
  bool moved = false;
  for (auto entry = records.begin(); entry != records.end();) {
    const auto title = keyByTitle.find(entry->first);
    if (keys.count(entry->first) || title == keyByTitle.end() || title->second == entry->first ||
        records.count(title->second)) {
      ++entry;
      continue;
    }
    records.emplace(title->second, entry->second);
    entry = records.erase(entry);
    moved = true;
  }
  return moved;
}

}  // namespace varno
