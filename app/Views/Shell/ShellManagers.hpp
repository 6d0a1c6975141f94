#pragma once

#include <filesystem>

#include "ViewModels/Shell/RefreshAll.hpp"

namespace varno {

class AccountIdentity;
class AgentSkillManager;
class MCPServerManager;
class RulesInjector;
class RegistryClient;
class ServerCatalog;
class ShellEvents;
class SkillCatalog;
class SkillStackStore;
class SkillsRegistryClient;
class SkillsInjector;
class SystemRuleManager;
class VaultAuditLog;
class VaultBrokerController;
class VaultFeature;
class VaultKeychain;
class VaultManager;
class WiringManager;

// The shared managers the main window observes and drives (the application passes its shared
// instances, tests their own), and the agent home it lists, harvests and reads the call log of:
// <home>/.agent, whatever AGENT_HOME says.
struct ShellManagers {
  MCPServerManager& servers;
  AgentSkillManager& skills;
  SystemRuleManager& rules;
  VaultManager& vault;
  const VaultKeychain& keychain;
  WiringManager& wiring;
  ShellEvents& events;
  std::filesystem::path agentRoot;
  // Refresh-all's harvest of every server; the application harvests the store at agentRoot.
  RefreshAll::Harvest harvestAll;
  // Who uses the application (the account pill and its panel).
  AccountIdentity& account;
  // The clients' skills and rules targets the island's sync bubbles count; none: never synced.
  SkillsInjector* skillsInjector = nullptr;
  RulesInjector* rulesInjector = nullptr;
  // The vault broker (started each time the main window shows), its audit log and the vault's
  // switch; none where a test needs none.
  VaultBrokerController* broker = nullptr;
  VaultAuditLog* auditLog = nullptr;
  VaultFeature* vaultFeature = nullptr;
  // The registry metadata of the installed servers; none: the Servers section stays a
  // placeholder.
  ServerCatalog* catalog = nullptr;
  // The skills section's origins and stacks; none: the section stays a placeholder.
  SkillCatalog* skillCatalog = nullptr;
  SkillStackStore* skillStacks = nullptr;
  // The Discover section's registry and skills clients; none: the application's shared ones.
  RegistryClient* registryClient = nullptr;
  SkillsRegistryClient* skillsClient = nullptr;
};

}  // namespace varno
