#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Rules/SystemRule.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// The application's rule library over <home>/.agent/rules and <home>/.agent/rules_state.json
// (the home folder, never AGENT_HOME). Lives on the main thread: every call and every observer
// runs there. The list is published to observers after each load.
class SystemRuleManager {
 public:
  // Touches no file; loadRules() or initialLoad() reads the folder.
  SystemRuleManager(const std::filesystem::path& home, SelfWriteGuard& guard);
  SystemRuleManager(const SystemRuleManager&) = delete;
  SystemRuleManager& operator=(const SystemRuleManager&) = delete;

  // The application's manager for the current user's home folder, made (and loaded) on first
  // use.
  static SystemRuleManager& shared();

  std::filesystem::path rulesDirectory() const { return store_.rulesDirURL(); }
  std::filesystem::path rulesStateURL() const { return store_.rulesStateURL(); }
  // Sorted by file name (code-point order).
  const std::vector<SystemRule>& rules() const { return rules_; }
  bool isInitializing() const { return initializing_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Where deleted rules go; without one, deleting keeps the rule.
  void setTrash(TrashSink* trash) { trash_ = trash; }

  // The work that follows every successful load once the manager is initialised (asking the
  // rules auto-sync coordinator to sync the clients).
  void setAfterLoad(std::function<void()> afterLoad) { afterLoad_ = std::move(afterLoad); }

  // The first load, while the manager counts as initialising: the after-load work does not run.
  void initialLoad();

  // Reads rules_state.json, lists the rules folder (names ending ".md" or ".mdc" or beginning
  // with "."), sorts and publishes the list, then runs the after-load work. A listing failure
  // logs "Failed to list rule templates in ~/.agent/rules/: <error>" and publishes an empty list
  // without the after-load work, so a passing failure never strips the clients' rules. Never
  // throws.
  void loadRules();

  // Puts a copy of the rule with this id (file name, text, activation) in the trash, then
  // removes its file and reloads. When the trash cannot take the copy, the rule stays. Never
  // throws; failures are logged.
  void deleteRule(const std::string& id);

  // Writes `content` into the rules folder under `filename`, or a "-restored" variant of it when
  // taken, reloads, then records the given activation for it in rules_state.json and reloads
  // again. Never throws; a failed write is logged as "Failed to restore rule <filename>:
  // <error>".
  void restoreRule(const std::string& filename, const std::string& content, bool isActive,
                   bool isGlobal);

 private:
  StoreManager store_;
  SelfWriteGuard& guard_;
  TrashSink* trash_ = nullptr;
  std::function<void()> afterLoad_;
  bool initializing_ = false;
  std::vector<SystemRule> rules_;
  ObserverList observers_;
};

}  // namespace varno
