#pragma once

#include <filesystem>
#include <functional>

#include "Managers/Onboarding/ImportedSecrets.hpp"
#include "Managers/Onboarding/LiveContentLibrary.hpp"
#include "Managers/Onboarding/LiveOnboardingWork.hpp"
#include "Managers/Onboarding/OnboardingContentIngest.hpp"
#include "Managers/Onboarding/OnboardingModel.hpp"
#include "Managers/Vault/HandedSecrets.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class RulesInjector;
class VaultFeature;
class VaultKeychain;
class VaultManager;
class WiringManager;

// What the onboarding flow works on in the application: the snapshot of the live setup, the
// clients of a wiring manager, and their rules and skills imported into the skill library and
// through the rules injector's first-time import. Lives as long as the flow's model.
class LiveOnboardingServices {
 public:
  struct Parts {
    std::filesystem::path home;       // the user's home folder
    std::filesystem::path agentRoot;  // <home>/.agent
    WiringManager& wiring;
    AgentSkillManager& skills;
    // Its first-time import brings in the clients' rules files; none imports none.
    RulesInjector* rules;
    VaultFeature& vault;
    // Starts the vault broker; does nothing when it already listens.
    std::function<void()> startBroker;
    // Where imported secrets go while the vault is on.
    VaultManager& secrets;
    const VaultKeychain& keychain;
    // The server list that shows, and harvests, the imported servers; none harvests none.
    MCPServerManager* servers = nullptr;
    // Told the secrets moved into the vault for each imported server before its harvest.
    HandOverSecrets handOver = {};
  };

  explicit LiveOnboardingServices(Parts parts);
  LiveOnboardingServices(const LiveOnboardingServices&) = delete;
  LiveOnboardingServices& operator=(const LiveOnboardingServices&) = delete;

  OnboardingModel::Services services();

 private:
  LiveSecretVault secretVault_;
  LiveOnboardingSnapshot snapshot_;
  LiveOnboardingClients clients_;
  LiveContentLibrary library_;
  OnboardingContentIngest ingest_;
  LiveOnboardingContent content_;
  VaultFeature& vault_;
  std::function<void()> startBroker_;
};

}  // namespace varno
