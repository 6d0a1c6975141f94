#pragma once

#include "Managers/Trash/TrashRestorer.hpp"

namespace varno {

class AgentSkillManager;
class MCPServerManager;
class SystemRuleManager;

// Restores through the server, skill and rule managers. Their restore operations log their own
// failures and report nothing, so each call here learns the outcome from the store itself: a
// server is back when a name the list did not hold before appears, a skill or rule when a new
// entry of its folder holds the restored text. A put-back writes the item in its own place
// (router_config.json under its lock, the skill's or rule's file) once the Trash holds what was
// there, then has the manager reload.
class ManagerTrashRestorer final : public TrashRestorer {
 public:
  // The application's shared managers, looked up at the first restore (not before, so making the
  // trash never makes the managers).
  ManagerTrashRestorer() = default;
  ManagerTrashRestorer(MCPServerManager& servers, AgentSkillManager& skills,
                       SystemRuleManager& rules)
      : servers_(&servers), skills_(&skills), rules_(&rules) {}

  bool restoreServer(const std::string& name, const ServerEntry& entry) override;
  bool restoreSkill(const SkillPayload& payload) override;
  bool restoreRule(const std::string& filename, const std::string& content, bool isActive,
                   bool isGlobal) override;
  bool putBackServer(const std::string& name, const ServerEntry& entry,
                     const KeepReplaced& keep) override;
  bool putBackSkill(const SkillPayload& payload, const KeepReplaced& keep) override;
  bool putBackRule(const std::string& filename, const std::string& content, bool isActive,
                   bool isGlobal, const KeepReplaced& keep) override;

 private:
  MCPServerManager* servers_ = nullptr;
  AgentSkillManager* skills_ = nullptr;
  SystemRuleManager* rules_ = nullptr;
};

}  // namespace varno
