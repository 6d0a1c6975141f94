#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Managers/Servers/RouterConfigJSON.hpp"
#include "Sync/Setup/SetupApplier.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;
class VaultManager;

// Applies a setup through the application's managers. Never fails: what the vault or the skill
// library refuses becomes a warning; what the server list or the rule library refuses is logged
// by them. Namespaces, provenance and portability marks are not applied.
//
// The write goes through the managers' file-only calls, each library in one pass (a rule or
// skill costs a check and a write, rules_state.json is read and written once), and the lists are
// reloaded once each by publish().
class LiveSetupApplier final : public SetupApplier {
 public:
  LiveSetupApplier(MCPServerManager& servers, VaultManager& vault, SystemRuleManager& rules,
                   AgentSkillManager& skills);

  ApplyReport write(const PortableSetup& setup, const ImportChoices& choices) override;
  ApplyReport writeTaking(PortableSetup setup, const ImportChoices& choices) override;
  void publish() override;
  bool holdsSecret(const std::string& name) const override;
  std::string computerID() const override { return computerID_; }
  // This computer's id (the sync's device id). Set once, before the first use.
  void setComputerID(std::string id) { computerID_ = std::move(id); }

  // The secrets the server refers to (env values, then headers) without a non-empty typed
  // value, in code-point order.
  static std::vector<std::string> unfilledSecrets(const PortableServer& server,
                                                  const ImportChoices& choices);

 private:
  // What a write changed, for the publish that follows it.
  struct Written {
    std::vector<std::string> harvest;
    bool servers = false;
    bool secrets = false;
    bool rules = false;
    bool skills = false;
  };

  void writeServer(const PortableServer& server, const ImportChoices& choices,
                   std::map<std::string, MCPServerJSON>& held, ApplyReport& report,
                   Written& written);
  void writeSecrets(const PortableSetup& setup, const ImportChoices& choices,
                    ApplyReport& report) const;
  void writeRules(const PortableSetup& setup, ApplyReport& report, Written& written) const;
  // With `taken` (the setup's own skills), their texts are moved out instead of copied.
  ApplyReport writeSetup(const PortableSetup& setup, std::vector<PortableSkill>* taken,
                         const ImportChoices& choices);
  void writeSkills(const PortableSetup& setup, std::vector<PortableSkill>* taken,
                   ApplyReport& report, Written& written) const;
  std::map<std::string, MCPServerJSON> heldServers() const;

  MCPServerManager& servers_;
  VaultManager& vault_;
  SystemRuleManager& rules_;
  AgentSkillManager& skills_;
  std::string computerID_;
  // Handed from a write (maybe on a worker) to the publish on the main thread.
  std::mutex mutex_;
  Written written_;
};

}  // namespace varno
