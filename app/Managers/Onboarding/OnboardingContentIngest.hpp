#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Onboarding/ContentLibrary.hpp"

namespace varno {

// One rules target and its file.
struct DiscoveredRule {
  std::string targetID;
  std::string displayName;
  std::string path;
  bool exists = false;

  friend bool operator==(const DiscoveredRule&, const DiscoveredRule&) = default;
};

// One skill found in a client's skills folder.
struct DiscoveredSkill {
  std::string name;
  std::string sourcePath;  // every link resolved
  std::string toolDisplayName;
  bool isDirectory = false;  // a folder holding SKILL.md
  int fileCount = 1;
  bool isVarnoManaged = false;  // inside the agent home

  friend bool operator==(const DiscoveredSkill&, const DiscoveredSkill&) = default;
};

struct ContentScanReport {
  std::vector<DiscoveredRule> rules;
  std::vector<DiscoveredSkill> skills;

  friend bool operator==(const ContentScanReport&, const ContentScanReport&) = default;
};

// A chosen skill whose library name is taken.
struct SkillConflict {
  std::string sourcePath;
  std::string name;
  std::string toolDisplayName;  // always "your tools"
  std::string existingStem;

  friend bool operator==(const SkillConflict&, const SkillConflict&) = default;
};

enum class SkillConflictResolution { keepBoth, overwrite, skip };

// "keepBoth", "overwrite", "skip"; any other text gives none.
std::optional<SkillConflictResolution> skillConflictResolution(std::string_view rawValue);
std::string_view rawValue(SkillConflictResolution resolution);

struct ContentIngestReport {
  std::vector<std::string> importedRuleTargetIDs;
  std::vector<std::string> importedSkillStems;
  std::vector<std::string> warnings;

  friend bool operator==(const ContentIngestReport&, const ContentIngestReport&) = default;
};

// A skill read for import.
struct SkillImportPayload {
  std::string name;
  std::string markdown;
  // Every file of a folder skill besides its SKILL.md.
  std::vector<SkillAsset> assets;
  // What of the folder stays behind (SkillFolderFiles::leftOut), named to the user.
  std::vector<std::string> leftOut;
};

// Brings in what the user keeps in the clients' own folders: the text of their global rules
// files and the skills in their skills folders. Skills already inside the agent home are
// managed and never imported again. Runs on the main thread; nothing here fails.
class OnboardingContentIngest {
 public:
  // `home` is the user's home folder, `agentRoot` the agent home (~/.agent) and `skillsDir`
  // the library's folder (~/.agent/skills).
  OnboardingContentIngest(std::filesystem::path home, std::filesystem::path agentRoot,
                          std::filesystem::path skillsDir, ContentLibrary& library);

  std::vector<DiscoveredRule> scanRules() const;
  std::vector<DiscoveredSkill> scanSkills() const;
  std::vector<SkillConflict> detectSkillConflicts(
      const std::vector<std::string>& skillSourcePaths) const;
  ContentIngestReport ingest(const std::vector<std::string>& ruleTargetIDs,
                             const std::vector<std::string>& skillSourcePaths,
                             const std::map<std::string, SkillConflictResolution>& resolutions);

  bool isUnderAgentRoot(const std::filesystem::path& path) const;
  // The name of the skill whose markdown is at `file`: its header's, else none.
  std::optional<std::string> skillName(const std::filesystem::path& file) const;
  std::optional<SkillImportPayload> readSkillForImport(const std::filesystem::path& path) const;
  // Regular files below the folder, hidden ones left out; at least 1.
  static int countFiles(const std::filesystem::path& folder);

 private:
  std::optional<DiscoveredSkill> classify(const std::filesystem::path& entry,
                                          const std::string& toolDisplayName) const;
  bool stemTaken(const std::string& stem) const;

  std::filesystem::path home_;
  std::filesystem::path agentRoot_;
  std::filesystem::path skillsDir_;
  ContentLibrary& library_;
};

}  // namespace varno
