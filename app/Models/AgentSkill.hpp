#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One skill of the skill library as the screens show it: a snapshot of one skill file or skill
// folder under <home>/.agent/skills. Equal and hashed by `id` alone, so a copy with a changed
// activation or text still stands for the same skill.
struct AgentSkill {
  // A UUID text the library keeps across reloads as long as the skill's file or folder keeps its
  // name; a new skill gets a new one.
  std::string id;
  std::string title;
  std::string description;
  bool isActive = true;
  std::vector<std::string> tags;
  // The skill's "<stem>.md" file, or a folder skill's folder (holding SKILL.md); absent for a
  // skill not written yet.
  std::optional<std::filesystem::path> fileURL;
  // The whole markdown text as read (header included), or the text to be written.
  std::string content;
  std::int64_t estimatedTokens = 0;

  friend bool operator==(const AgentSkill& a, const AgentSkill& b) { return a.id == b.id; }
};

}  // namespace varno

template <>
struct std::hash<varno::AgentSkill> {
  std::size_t operator()(const varno::AgentSkill& skill) const noexcept {
    return std::hash<std::string>()(skill.id);
  }
};
