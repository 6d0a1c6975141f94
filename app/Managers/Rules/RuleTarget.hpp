#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// One agent client's global rules file, where the application keeps its managed rules block.
struct RuleTarget {
  // The client's stable key; also names the file its imported text goes to.
  std::string id;
  std::string displayName;
  std::string symbol;
  // The global rules file.
  std::filesystem::path path;
  // The client's own folder; when it is missing the client counts as absent.
  std::filesystem::path baseDir;

  friend bool operator==(const RuleTarget& a, const RuleTarget& b) { return a.id == b.id; }

  // The clients that read a global rules file, in a fixed order, with paths under
  // the current user's home folder (HOME, never AGENT_HOME). Computed anew on every call.
  static std::vector<RuleTarget> all();
};

}  // namespace varno
