#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/OnboardingModel.hpp"
#include "Managers/Vault/VaultFeature.hpp"

namespace varno {

// Stand-ins behind the onboarding's interfaces, so that the screenshot mode (and the widget
// tests) can bring the flow to any state without touching the user's setup: a snapshot that
// succeeds or fails as told, clients from a fixed report, rules and skills from fixed lists.
struct OnboardingStandIns {
  struct Snapshot final : OnboardingSnapshot {
    std::optional<std::string> failure;
    int captures = 0;
    void capture() override;
  };

  // Imports the chosen clients of the report in its order: a client with a configuration
  // problem is skipped, the others are wired with their servers.
  struct Clients final : OnboardingClients {
    OnboardingScanReport report;
    std::optional<std::string> ingestFailure;
    std::vector<std::string> warnings;
    // Runs inside scan(), before it answers.
    std::function<void()> duringScan;
    // Runs after the progress report of each client (its position), before it is handled.
    std::function<void(std::size_t)> afterProgress;
    int scans = 0;
    std::vector<std::vector<std::string>> ingestCalls;
    // What the review announces and the import reports as moved into the vault.
    std::vector<MovedSecret> movedSecrets;

    OnboardingScanReport scan() override;
    IngestReport ingest(const std::vector<std::string>& agentIDs,
                        const OnboardingIngest::Progress& progress) override;
    std::vector<MovedSecret> secretsToMove(const std::vector<std::string>&) override {
      return movedSecrets;
    }
  };

  struct Content final : OnboardingContent {
    std::vector<DiscoveredRule> rules;
    std::vector<DiscoveredSkill> skills;
    // Chosen skills (by path) that clash with a library stem.
    std::map<std::string, std::string> clashingStems;
    std::vector<std::string> warnings;

    std::vector<DiscoveredRule> scanRules() override { return rules; }
    std::vector<DiscoveredSkill> scanSkills() override { return skills; }
    std::vector<SkillConflict> detectSkillConflicts(
        const std::vector<std::string>& skillSourcePaths) override;
    ContentIngestReport ingest(
        const std::vector<std::string>& ruleTargetIDs,
        const std::vector<std::string>& skillSourcePaths,
        const std::map<std::string, SkillConflictResolution>& resolutions) override;
  };

  explicit OnboardingStandIns(UserDefaults& defaults) : vault(defaults) {}
  OnboardingStandIns(const OnboardingStandIns&) = delete;
  OnboardingStandIns& operator=(const OnboardingStandIns&) = delete;

  OnboardingModel::Services services();

  // The screenshots' scene: the seven clients (one with a long name, one whose configuration
  // cannot be read, one wired, three not installed), two rules files and two skills of the
  // user's, one of which clashes with the library.
  void useShotScene();

  Snapshot snapshot;
  Clients clients;
  Content content;
  VaultFeature vault;
  int brokerStarts = 0;
};

}  // namespace varno
