#pragma once

#include <filesystem>

#include "ViewModels/Shell/RefreshAll.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class ShellEvents;
class SystemRuleManager;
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
};

}  // namespace varno
