#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Managers/Support/MessageObserverList.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Managers/Trash/TrashSink.hpp"
#include "Models/SystemRule.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/SelfWriteGuard.hpp"

namespace varno {

// The activation of one rule as rules_state.json holds it.
using SystemRuleState = RuleState;

// The application's rule library over <home>/.agent/rules and <home>/.agent/rules_state.json
// (the home folder, never AGENT_HOME). Lives on the main thread: every call and every observer
// runs there. Observers hear after each load and each change of a rule's activation.
//
// Nothing here throws: failures become one line of the application's log, as the screens show
// no error for the library.
class SystemRuleManager {
 public:
  struct ExportResult {
    // File names, in the order given.
    std::vector<std::string> exported;
    std::vector<std::string> failed;
  };

  // Touches no file; loadRules() or initialLoad() reads the folder.
  SystemRuleManager(const std::filesystem::path& home, SelfWriteGuard& guard);
  SystemRuleManager(const SystemRuleManager&) = delete;
  SystemRuleManager& operator=(const SystemRuleManager&) = delete;

  // The application's manager for the current user's home folder, made (and loaded) on first
  // use.
  static SystemRuleManager& shared();

  std::filesystem::path rulesDirectory() const { return store_.rulesDirURL(); }
  std::filesystem::path rulesStateURL() const { return store_.rulesStateURL(); }
  // Sorted by file name (code-point order, so upper-case letters first).
  const std::vector<SystemRule>& rules() const { return rules_; }
  bool isInitializing() const { return initializing_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // Told, with a sentence for the user, when a delete kept the item because the trash could not
  // take its copy or the item could not be removed: the screen that asked shows it.
  MessageObserverList deleteFailures;

  // Where deleted rules go; without one, deleting keeps the rule.
  void setTrash(TrashSink* trash) { trash_ = trash; }

  // The clients' re-sync (the rules auto-sync coordinator's trigger): runs after every load that
  // found rules, once the manager is initialised, and after every change of a rule's activation.
  void setAfterLoad(std::function<void()> afterLoad) { afterLoad_ = std::move(afterLoad); }

  // The first load, while the manager counts as initialising: the re-sync does not run.
  void initialLoad();

  // Reads rules_state.json (missing or undecodable: every rule active and global), lists the
  // rules folder (names ending ".md" or ".mdc" or beginning with "."; sub-folders skipped), reads
  // each rule's text, sorts and publishes the list, then runs the re-sync. A listing or reading
  // failure logs "Failed to list rule templates in ~/.agent/rules/: <error>" and publishes an
  // empty list without the re-sync, as does a folder without rules: a passing failure or an
  // emptied folder must not rewrite every client's block.
  void loadRules();

  // Replaces the listed rule with the same id by `rule` (flags and all), writes
  // rules_state.json and runs the re-sync. An id that is not listed changes nothing.
  void updateRule(const SystemRule& rule);

  // Writes the rule's content into rules/<filename>, then reloads. A failure logs "Failed to save
  // rule <filename>: <error>" and reloads nothing.
  void saveRule(const SystemRule& rule);

  // Puts a copy of the rule with this id (its text on disk and its activation) in the trash,
  // then removes its file ("Deleted rule template: <path>") and reloads. When the file cannot be
  // read or the trash cannot take the copy, the rule stays.
  void deleteRule(const std::string& id);

  // Writes `content` into the rules folder under `filename`, or a "-restored" variant of it when
  // taken, gives the new rule the passed activation through rules_state.json, then reloads.
  // A failed write logs "Failed to restore rule <filename>: <error>".
  void restoreRule(const std::string& filename, const std::string& content, bool isActive,
                   bool isGlobal);

  // One rule a setup brings into the library.
  struct IncomingRule {
    std::string filename;
    std::string content;
    bool isActive = true;
    bool isGlobal = true;
  };
  // What became of one incoming rule.
  struct RestoredRule {
    enum class Outcome { added, alreadyPresent, failed };
    Outcome outcome = Outcome::failed;
    // The file name it was written under, or the one that already holds its text.
    std::string filename;
  };

  // Writes the incoming rules in order, each under its file name or, when that is taken, a
  // "-restored" variant; a rule whose file name, or one of those variants, already holds
  // exactly its text is left out as already present. Then records the written rules' activations in
  // rules_state.json with one read and one write. Touches only files (no list, no observer), so it
  // may run off the main thread; loadRules() then publishes them. Failures are logged as
  // restoreRule logs them.
  std::vector<RestoredRule> writeIncomingRules(const std::vector<IncomingRule>& rules) const;

  // Copies each rule's file into `folder` under its own name, replacing what is there; a rule
  // whose destination is its own file (the rules folder itself) is left as it is and counts as
  // exported.
  ExportResult exportRules(const std::vector<SystemRule>& rules,
                           const std::filesystem::path& folder) const;

  // What a deploy did: where it wrote the rule, or why it wrote nothing.
  struct DeployResult {
    bool deployed = false;
    std::filesystem::path target;
    // Empty when deployed.
    std::string reason;
  };

  // Writes the rule's text on disk into `workspace` where its editor expects it (see
  // ruleDeployTarget), never outside the workspace. Logs "Successfully deployed rule to: <path>",
  // or why not, and says the same to the caller.
  DeployResult deployRuleToWorkspace(const SystemRule& rule,
                                     const std::filesystem::path& workspace) const;

  // The name's base and extension (without its dot) by the last "."; a name whose only dot leads
  // it (".clinerules") is all base.
  static std::pair<std::string, std::string> splitFilename(const std::string& filename);

 private:
  // Writes rules_state.json from `rules_`, compact, one entry per listed rule. A file there that
  // cannot be read or decoded is left as it is: "Failed to save rules state: <reason>".
  void saveState();
  // Adds or replaces these activations in rules_state.json, keeping every other entry; leaves a
  // file that cannot be read or decoded as it is (logged like saveState).
  void mergeStates(const RuleStates& states) const;
  // One locked read-change-write of rules_state.json.
  void writeStates(const std::function<RuleStates(RuleStates)>& change) const;
  std::filesystem::path ruleURL(const std::string& filename) const {
    return store_.rulesDirURL() / filename;
  }
  void runAfterLoad() const {
    if (afterLoad_) afterLoad_();
  }

  StoreManager store_;
  SelfWriteGuard& guard_;
  TrashSink* trash_ = nullptr;
  std::function<void()> afterLoad_;
  bool initializing_ = false;
  std::vector<SystemRule> rules_;
  ObserverList observers_;
};

}  // namespace varno
