#pragma once

#include <map>
#include <string>
#include <vector>

#include "Managers/Onboarding/OnboardingContentIngest.hpp"

namespace varno {

// The clients' own rules files and skills as onboarding sees them: their scan, the clashes of
// chosen skills with the library, and their import.
class OnboardingContent {
 public:
  virtual ~OnboardingContent() = default;

  virtual std::vector<DiscoveredRule> scanRules() = 0;
  virtual std::vector<DiscoveredSkill> scanSkills() = 0;
  virtual std::vector<SkillConflict> detectSkillConflicts(
      const std::vector<std::string>& skillSourcePaths) = 0;
  // May throw; what() is the description the user sees.
  virtual ContentIngestReport ingest(
      const std::vector<std::string>& ruleTargetIDs,
      const std::vector<std::string>& skillSourcePaths,
      const std::map<std::string, SkillConflictResolution>& resolutions) = 0;
};

}  // namespace varno
