#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// How one agent client receives skills.
enum class SkillTargetMode {
  // The client reads a skills folder: one link per active skill goes into it.
  sharedDir,
  // The client loads skills through a plug-in: the application owns a whole plug-in folder
  // holding plugin.json and one link "skills" to the mirror root.
  pluginBridge,
};

// One agent client's skills destination. Two targets are equal when their ids are.
struct SkillTarget {
  // The client's stable key.
  std::string id;
  std::string displayName;
  std::string symbol;
  SkillTargetMode mode = SkillTargetMode::sharedDir;
  // The client's skills folder, or the plug-in folder the application owns.
  std::filesystem::path skillsDir;
  // The folder whose existence means the client is installed.
  std::filesystem::path baseDir;
  // Other folders the client reads skills from, such as a folder several clients share.
  std::vector<std::filesystem::path> alsoReads;

  friend bool operator==(const SkillTarget& a, const SkillTarget& b) { return a.id == b.id; }

  // Claude Code, OpenAI Codex (which also reads ZCode's ~/.agents/skills), Windsurf,
  // Antigravity (the plug-in bridge) and ZCode, in that order, under the current user's home folder
  // (HOME, never AGENT_HOME). Computed anew on every call.
  static std::vector<SkillTarget> all();
  static std::vector<SkillTarget> all(const std::filesystem::path& home);
};

}  // namespace varno
