#pragma once

#include <string>
#include <vector>

#include "Sync/Setup/SetupApplier.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;
class VaultManager;

// Applies a setup through the application's managers. Never fails: what the vault or the skill
// library refuses becomes a warning; what the server list or the rule library refuses is logged
// by them. Namespaces, provenance and portability marks are not applied.
class LiveSetupApplier final : public SetupApplier {
 public:
  LiveSetupApplier(MCPServerManager& servers, VaultManager& vault, SystemRuleManager& rules,
                   AgentSkillManager& skills);

  ApplyReport apply(const PortableSetup& setup, const ImportChoices& choices) override;

  // The secrets the server refers to (env values, then headers) without a non-empty typed
  // value, in code-point order.
  static std::vector<std::string> unfilledSecrets(const PortableServer& server,
                                                  const ImportChoices& choices);

 private:
  void applyServer(const PortableServer& server, const ImportChoices& choices, ApplyReport& report);
  void applySecrets(const PortableSetup& setup, const ImportChoices& choices, ApplyReport& report);
  void applySkill(const PortableSkill& skill, ApplyReport& report);

  MCPServerManager& servers_;
  VaultManager& vault_;
  SystemRuleManager& rules_;
  AgentSkillManager& skills_;
};

}  // namespace varno
