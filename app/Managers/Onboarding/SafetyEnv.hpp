#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varno {

// What onboarding needs to know of one agent client to back it up and put it back.
struct SafetyProfile {
  std::vector<std::filesystem::path> configPaths;
  bool isJSON = true;
  std::vector<std::string> serversPath;  // empty for TOML
  // The "type" the client needs on a remote server's JSON entry (ClientProfile::remoteType).
  std::optional<std::string> remoteType;
  // Whether the paths are places of one file (ClientProfile::pathsAreAlternatives).
  bool pathsAreAlternatives = false;
  // Whether header values name variables as "${NAME}" (ClientProfile::bareVariableReferences).
  bool bareVariableReferences = false;
  // The expected links, as (link, target).
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> symlinks;
  // Whether the client switches servers off per project (ClientProfile::perProjectSwitches).
  bool perProjectSwitches = false;
  // Whether the client starts a server in its entry's folder (ClientProfile::readsServerFolder).
  bool readsServerFolder = false;
};

// Everything the onboarding snapshot covers and where it lives. Built from the live tables by
// OnboardingSafety::liveEnv(); callers hold it only to pass it on.
struct SafetyEnv {
  std::vector<SafetyProfile> profiles;
  std::filesystem::path routerConfigURL;
  std::filesystem::path backupDir;
  std::vector<std::filesystem::path> ruleFiles;
  std::vector<std::filesystem::path> directories;
  // The skills mirror (<home>/.agent/skills-rendered): a link into it in a covered folder is the
  // application's, never the user's, whenever it was made.
  std::filesystem::path skillsMirror;
  // The application's login item (its XDG autostart entry): written only after onboarding's
  // consent, so a restore takes it away when the snapshot saw none.
  std::filesystem::path loginItemFile;
};

}  // namespace varno
