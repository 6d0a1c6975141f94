#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// One agent client's skills destination: the folder where the application links the skills of
// its mirror folder.
struct SkillTarget {
  // The client's ClientProfile id.
  std::string id;
  std::string displayName;
  std::string symbol;
  // The client's own folder; when it is missing the client counts as absent.
  std::filesystem::path baseDir;
  // The client's skills folder, inside baseDir.
  std::filesystem::path skillsDir;

  friend bool operator==(const SkillTarget& a, const SkillTarget& b) { return a.id == b.id; }

  // The clients that read a skills folder, in the client table's order, with paths under the
  // current user's home folder (HOME, never AGENT_HOME). Computed anew on every call.
  static std::vector<SkillTarget> all();
};

}  // namespace varno
