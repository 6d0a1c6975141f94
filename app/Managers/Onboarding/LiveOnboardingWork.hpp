#pragma once

#include <functional>

#include "Managers/Onboarding/OnboardingClients.hpp"
#include "Managers/Onboarding/OnboardingContent.hpp"
#include "Managers/Onboarding/OnboardingSnapshot.hpp"
#include "Managers/Vault/HandedSecrets.hpp"

namespace varno {

class MCPServerManager;
class SecretVault;
class WiringManager;

// The snapshot of the live setup (OnboardingSafety over liveEnv()).
class LiveOnboardingSnapshot final : public OnboardingSnapshot {
 public:
  void capture() override;
};

// The clients of a wiring manager (the shared one in the application).
class LiveOnboardingClients final : public OnboardingClients {
 public:
  // With the vault on (`vaultOn`) and a vault, the import moves the servers' secrets into it.
  // With a server list, the list is reloaded after the import and each imported server that is
  // switched on is harvested in the background, as an install does, so agents find its tools
  // at once; the list shows each harvest running and why one failed.
  // `handOver` is told, before each harvest, the secrets just moved into the vault for that
  // server: the user handed them to Varno for it, and its harvest does not ask for them again.
  explicit LiveOnboardingClients(WiringManager& wiring, SecretVault* vault = nullptr,
                                 std::function<bool()> vaultOn = {},
                                 MCPServerManager* servers = nullptr, HandOverSecrets handOver = {})
      : wiring_(wiring),
        vault_(vault),
        vaultOn_(std::move(vaultOn)),
        servers_(servers),
        handOver_(std::move(handOver)) {}

  OnboardingScanReport scan() override;
  IngestReport ingest(const std::vector<std::string>& agentIDs,
                      const OnboardingIngest::Progress& progress) override;
  std::vector<MovedSecret> secretsToMove(const std::vector<std::string>& agentIDs) override;

 private:
  IngestReport importAndWire(const std::vector<std::string>& agentIDs,
                             const OnboardingIngest::Progress& progress);
  void harvest(const std::vector<std::string>& names, const std::vector<MovedSecret>& moved);

  WiringManager& wiring_;
  SecretVault* vault_;
  std::function<bool()> vaultOn_;
  MCPServerManager* servers_;
  HandOverSecrets handOver_;
};

// The clients' rules and skills through the content ingest.
class LiveOnboardingContent final : public OnboardingContent {
 public:
  explicit LiveOnboardingContent(OnboardingContentIngest& ingest) : ingest_(ingest) {}

  std::vector<DiscoveredRule> scanRules() override { return ingest_.scanRules(); }
  std::vector<DiscoveredSkill> scanSkills() override { return ingest_.scanSkills(); }
  std::vector<SkillConflict> detectSkillConflicts(
      const std::vector<std::string>& skillSourcePaths) override {
    return ingest_.detectSkillConflicts(skillSourcePaths);
  }
  ContentIngestReport ingest(
      const std::vector<std::string>& ruleTargetIDs,
      const std::vector<std::string>& skillSourcePaths,
      const std::map<std::string, SkillConflictResolution>& resolutions) override {
    return ingest_.ingest(ruleTargetIDs, skillSourcePaths, resolutions);
  }

 private:
  OnboardingContentIngest& ingest_;
};

}  // namespace varno
