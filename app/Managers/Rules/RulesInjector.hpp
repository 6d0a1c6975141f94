#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Managers/Rules/RuleTarget.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"
#include "VarnoControlPlane/ClientSyncCoordinator.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Where one client's rules file stands relative to the block an injection would write now.
enum class RuleSyncStatus {
  // The client's own folder is missing.
  clientMissing,
  // The rules file is missing or cannot be read as UTF-8.
  fileMissing,
  // The file holds no complete managed block.
  notInjected,
  // The block holds what an injection would write now.
  injected,
  // The block holds something else.
  stale,
};

// What an injection would do to a rules file.
enum class RuleInjectAction {
  // Create the file holding only the block.
  create,
  // Append a block to the file.
  addBlock,
  // Replace the file's block.
  updateBlock,
};

// What inject() would do to one client's rules file.
struct RulePreview {
  std::filesystem::path path;
  // The file exists and reads as UTF-8.
  bool fileExists = false;
  bool hasManagedBlock = false;
  // UTF-8 bytes of the user's text that would be kept.
  std::int64_t preservedBytes = 0;
  RuleInjectAction action = RuleInjectAction::create;
  // The whole block that would be written, markers included.
  std::string newBlock;

  bool operator==(const RulePreview&) const = default;
};

// A rules file that exists but cannot be read as UTF-8: it is never written.
class RulesInjectError : public std::runtime_error {
 public:
  enum class Kind { unreadable };

  // "Couldn't read <file name>; left it untouched to avoid data loss."
  static RulesInjectError unreadable(const std::string& fileName);

  Kind kind() const { return kind_; }
  const std::string& fileName() const { return fileName_; }

 private:
  RulesInjectError(Kind kind, std::string fileName, const std::string& message)
      : std::runtime_error(message), kind_(kind), fileName_(std::move(fileName)) {}

  Kind kind_;
  std::string fileName_;
};

// The outcome of one action of the rules sync sheet, shown under the client's row.
struct RuleActionResult {
  bool isError = false;
  std::string message;

  bool operator==(const RuleActionResult&) const = default;
};

// Writes the active rules (and a catalogue of the active skills) into the managed block of each
// client's global rules file, keeps the blocks current after library changes, and takes them
// out again. Everything outside the block is the user's: before the first write into a file
// that holds text of the user's, that text is copied into the rule library as an inactive rule,
// and every rewrite is preceded by a backup. Lives on the main thread; observers hear after every
// inject or remove that rewrote a file.
class RulesInjector {
 public:
  using AutoSyncCoordinator = ClientSyncCoordinator<RuleTarget>;

  static constexpr std::string_view autoSyncKey = "AutoSyncRules";
  // The rules files (by path) whose text ended without a line break when the block was added
  // below it: only there does removing the block take the line break in front of it along.
  static constexpr std::string_view joinedLastLinesKey = "varno.rulesBlockJoinedLastLines";

  struct Options {
    // Default: RuleTarget::all(), read anew at each use.
    std::optional<std::vector<RuleTarget>> targets;
    // The copies made before a rules file changes.
    BackupRetention backups{5, std::chrono::seconds(2592000)};
  };

  // Becomes the rule library's re-sync trigger while it lives.
  RulesInjector(SystemRuleManager& rules, AgentSkillManager& skills, UserDefaults& defaults,
                Dispatcher& dispatcher);
  RulesInjector(SystemRuleManager& rules, AgentSkillManager& skills, UserDefaults& defaults,
                Dispatcher& dispatcher, Options options);
  ~RulesInjector();
  RulesInjector(const RulesInjector&) = delete;
  RulesInjector& operator=(const RulesInjector&) = delete;

  // The settings store and main dispatcher the shared injector uses; call before shared().
  static void configureShared(UserDefaults& defaults, Dispatcher& dispatcher);
  // The application's injector over the shared rule and skill libraries; made on first use,
  // it also becomes the rule library's re-sync trigger.
  static RulesInjector& shared();

  std::vector<RuleTarget> targets() const;
  const std::filesystem::path& rulesDir() const { return rulesDir_; }
  const BackupRetention& backups() const { return backups_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The block's body: the active rules read from disk now, each "## <name>" over its trimmed
  // text, separated by "---" (the placeholder line when none can be read), then the skills
  // catalogue when a skill is active.
  std::string composeManagedBody() const;
  // "## Available skills (load on demand)", how to load one, and one line per active skill by
  // slug; empty when no skill is active.
  std::string composeSkillsCatalog() const;

  // Never throws.
  RuleSyncStatus status(const RuleTarget& target) const;
  // Whether the target's rules file holds a managed block, without composing the body. Never
  // throws.
  bool holdsManagedBlock(const RuleTarget& target) const;
  // Never throws; writes nothing.
  RulePreview preview(const RuleTarget& target) const;

  // Writes the block at the end of the target's rules file, keeping the user's text before it,
  // creating the file (and its folder) when missing. A file that exists is backed up first and
  // its user text imported once. Throws RulesInjectError for a file that cannot be read as
  // UTF-8, ControlPlaneError::backupFailed when the backup fails (nothing written), and the
  // file-system error when the folder or the file cannot be written (the old file stays).
  void inject(const RuleTarget& target);
  // Takes the block out, keeping the rest (the file is never deleted, even when left empty).
  // Nothing happens without a file or without a block. Throws like inject().
  void remove(const RuleTarget& target);
  // remove() without telling the observers: touches only the client's file, so the uninstall run
  // does it on a worker and calls announceChange() on the main thread afterwards.
  void removeQuietly(const RuleTarget& target);
  void announceChange() const { observers_.notify(); }
  // Copies the user's text of the target's rules file into rules/<id>-imported.md, marked
  // inactive, once per client. Returns its UTF-8 size, or nullopt when nothing was imported.
  // Never throws.
  std::optional<std::int64_t> importExisting(const RuleTarget& target);

  // The debounced re-sync of the clients whose file already holds a block ("AutoSyncRules",
  // 1 s); errors are dropped and the next change tries again.
  AutoSyncCoordinator& autoSyncCoordinator() { return *autoSync_; }

 private:
  // Records the imported file as inactive in rules_state.json unless it has an entry already; a
  // state file that cannot be read or decoded is left as it is.
  void markImportedRuleInactive(const std::string& filename) const;
  // Whether the user's text of the file ended without a line break when the block was added.
  bool joinedLastLine(const RuleTarget& target) const;
  void noteJoinedLastLine(const RuleTarget& target, bool joined);

  SystemRuleManager& rules_;
  AgentSkillManager& skills_;
  UserDefaults& defaults_;
  std::optional<std::vector<RuleTarget>> targets_;
  std::filesystem::path rulesDir_;
  BackupRetention backups_;
  ObserverList observers_;
  std::unique_ptr<AutoSyncCoordinator> autoSync_;
};

}  // namespace varno
