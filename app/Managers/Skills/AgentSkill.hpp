#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varno {

// One skill of the skills folder as the application lists it: a top-level markdown file, or a
// folder that holds "SKILL.md".
struct AgentSkill {
  // The file or folder name in the skills folder, which is unique there.
  std::string id;
  std::string slug;
  std::string title;
  std::optional<std::string> description;
  bool active = true;
  std::vector<std::string> tags;
  std::string body;
  // The skill's file, or its folder.
  std::filesystem::path url;
  // The file that holds the skill's text: `url` itself, or <url>/SKILL.md.
  std::filesystem::path markdownURL;
  bool isFolder = false;

  bool operator==(const AgentSkill&) const = default;
};

}  // namespace varno
