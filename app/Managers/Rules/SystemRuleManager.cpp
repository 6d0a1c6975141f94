/*
 * Keeps an in-memory list of rule files in step with the rules folder and with rules_state.json,
 * which holds the activations keyed by file name. Calls that change a rule's text or file write to
 * disk first and then go through loadRules(), which rebuilds the whole list, tells the observers
 * and triggers the re-sync; updateRule() instead edits the list in place and writes the
 * activations from it. Writes of rules_state.json pass through writeStates(), whose locked
 * read-change-write refuses to replace a file it cannot decode. Export, deploy and
 * writeIncomingRules() work on files alone and leave the list as it is.
 */
#include "Managers/Rules/SystemRuleManager.hpp"

#include <algorithm>
#include <system_error>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Managers/Trash/DeleteFailureText.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Models/TokenEstimator.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/SkillsRules/RuleDeployment.hpp"
#include "QuorlMCPStore/SkillsRules/RuleFileName.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The states in rules_state.json: empty when there is no file. Throws when a file is there but
// cannot be read or decoded.
RuleStates readStates(const fs::path& file) {
  const auto text = readFileIfExists(file);
  return text ? decodeRuleStates(*text) : RuleStates{};
}

// Whether `file` is a regular file (a link to one counts) whose bytes are `text`; false when it
// cannot be read.
bool holdsText(const fs::path& file, const std::string& text) {
  // The size comparison spares reading a file that cannot match, and the regular-file test keeps
  // folders and pipes from being opened.
  std::error_code error;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) != text.size() || error) {
    return false;
  }
  try {
    // A file that vanished since the checks gives an empty optional, which compares unequal to any
    // text, even an empty one.
    return readFileIfExists(file) == text;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The guard is held by reference, so it must outlive the manager.
SystemRuleManager::SystemRuleManager(const fs::path& home, SelfWriteGuard& guard)
    : store_(home / ".agent"), guard_(guard) {}

SystemRuleManager& SystemRuleManager::shared() {
  static SystemRuleManager manager(homeFolder(), SelfWriteGuard::shared());
  // The load hangs on a second static because the constructor reads nothing; the comma expression
  // makes it run once, on the first call, before any caller gets the manager.
  [[maybe_unused]] static const bool loaded = (manager.initialLoad(), true);
  return manager;
}

void SystemRuleManager::initialLoad() {
  initializing_ = true;
  loadRules();
  initializing_ = false;
}

void SystemRuleManager::loadRules() {
  RuleStates states;
  try {
    states = readStates(store_.rulesStateURL());
  } catch (const std::exception&) {
    // Unreadable activations read as none: every rule shows active and global.
  }

  // Collected in a local list, so a failure halfway through the folder cannot publish a partial
  // one.
  std::vector<SystemRule> rules;
  try {
    for (const auto& entry : fs::directory_iterator(store_.rulesDirURL())) {
      const std::string filename = entry.path().filename().string();
      std::error_code error;
      if (!isRuleFileName(filename) || entry.is_directory(error)) continue;
      SystemRule rule;
      // Ids are made anew at each load, so one kept from before a reload no longer finds its rule.
      // What ties a rule to its activation across loads is the file name.
      rule.id = makeUuidText();
      rule.filename = filename;
      rule.editor = SystemRule::editorText(StoreManager::inferEditor(filename));
      if (const auto found = states.find(filename); found != states.end()) {
        rule.isActive = found->second.isActive;
        rule.isGlobal = found->second.isGlobal;
      }
      // A throw here leaves the loop, not just this entry: one unreadable rule file empties the
      // published list.
      rule.content = readUtf8File(entry.path());
      rule.estimatedTokens = TokenEstimator::estimate(rule.content, false);
      rules.push_back(std::move(rule));
    }
  } catch (const std::exception& error) {
    appLog(std::string("Failed to list rule templates in ~/.agent/rules/: ") + error.what());
    rules_.clear();
    observers_.notify();
    return;
  }
  // A directory listing has no set order, so the sort is what keeps the list steady between loads.
  // Comparison is by bytes: "Zed.md" comes before "alpha.md".
  std::stable_sort(rules.begin(), rules.end(), [](const SystemRule& a, const SystemRule& b) {
    return a.filename < b.filename;
  });
  rules_ = std::move(rules);
  observers_.notify();
  if (!rules_.empty() && !initializing_) runAfterLoad();
}

void SystemRuleManager::updateRule(const SystemRule& rule) {
  const auto found = std::find(rules_.begin(), rules_.end(), rule);
  if (found == rules_.end()) return;
  *found = rule;
  // Saved before the observers and the re-sync run, so whatever they read from rules_state.json
  // already has the change.
  saveState();
  observers_.notify();
  runAfterLoad();
}

void SystemRuleManager::saveState() {
  RuleStates states;
  for (const auto& rule : rules_) {
    states.insert_or_assign(rule.filename, RuleState{rule.isActive, rule.isGlobal});
  }
  // Ignores the entries held in the file, so those of rules no longer listed drop out here. Going
  // through writeStates() still matters, as it stops the write when the file cannot be decoded.
  writeStates([&](const RuleStates&) { return states; });
}

// Uses the store and the guard but not `rules_`, which is what lets writeIncomingRules() call it
// away from the main thread.
void SystemRuleManager::mergeStates(const RuleStates& added) const {
  writeStates([&](RuleStates held) {
    for (const auto& [filename, state] : added) held.insert_or_assign(filename, state);
    return held;
  });
}

void SystemRuleManager::writeStates(const std::function<RuleStates(RuleStates)>& change) const {
  const fs::path file = store_.rulesStateURL();
  try {
    // The lock spans reading, changing and writing; releasing it in between could lose an entry
    // that another holder of the lock adds.
    store_.withFileLock(file, [&] {
      // The file is the user's only record of the activations: one that cannot be read here
      // would read as "all on" at the next load, so replacing it would switch every rule back on.
      RuleStates held;
      try {
        held = readStates(file);
      } catch (const std::exception& error) {
        throw FileError(file.string() + " exists but cannot be read as rule states (" +
                        error.what() + "); it was left untouched");
      }
      const RuleStates states = change(std::move(held));
      guardedWrite(guard_, file,
                   [&] { StoreManager::writeRulesStateFile(file, compactJson(toJson(states))); });
    });
  } catch (const std::exception& error) {
    appLog(std::string("Failed to save rules state: ") + error.what());
  }
}

// Only the content is written. The flags in `rule` are not: the reload takes them from
// rules_state.json, so a change of activation has to go through updateRule().
void SystemRuleManager::saveRule(const SystemRule& rule) {
  try {
    if (!isPlainPathComponent(rule.filename)) throw FileError("not a plain file name");
    const fs::path file = ruleURL(rule.filename);
    guardedWrite(guard_, file, [&] { writeUsersFile(file, rule.content); });
  } catch (const std::exception& error) {
    appLog("Failed to save rule " + rule.filename + ": " + error.what());
    return;
  }
  loadRules();
}

// The order is trash first, removal second, so a failure at either step leaves at least one copy
// of the text. The entry in rules_state.json stays until the next saveState(); loads ignore it
// while no file has that name.
void SystemRuleManager::deleteRule(const std::string& id) {
  const auto found = std::find_if(rules_.begin(), rules_.end(),
                                  [&](const SystemRule& rule) { return rule.id == id; });
  if (found == rules_.end()) return;
  // A copy, because a reload replaces the list that `found` points into.
  const SystemRule rule = *found;
  const fs::path file = ruleURL(rule.filename);
  try {
    // The trash takes the text on disk, which is what the user would get back.
    const std::string content = readUtf8File(file);
    if (!trash_ || !trash_->trashRule(rule.filename, content, rule.isActive, rule.isGlobal)) {
      throw FileError("the trash could not keep a copy of " + rule.filename +
                      "; the rule was left in place");
    }
  } catch (const std::exception& error) {
    appLog(std::string("Failed to delete rule: ") + error.what());
    deleteFailures.notify(keptBecauseNotTrashed(rule.filename));
    return;
  }
  try {
    // fs::remove returns false without throwing when the file is already gone, so that case counts
    // as deleted.
    guardedWrite(guard_, file, [&] { fs::remove(file); });
  } catch (const std::exception& error) {
    appLog(std::string("Failed to delete rule: ") + error.what());
    deleteFailures.notify(trashedButNotRemoved(rule.filename, error.what()));
    // Reloads even after the failure, so that the list shows what the folder really holds.
    loadRules();
    return;
  }
  appLog("Deleted rule template: " + file.string());
  loadRules();
}

void SystemRuleManager::restoreRule(const std::string& filename, const std::string& content,
                                    bool isActive, bool isGlobal) {
  const auto written = writeIncomingRules({{filename, content, isActive, isGlobal}});
  // front() is valid because one outcome comes back per incoming rule. A rule already present goes
  // on to the reload too, but keeps the activation it had.
  if (written.front().outcome == RestoredRule::Outcome::failed) return;
  loadRules();
}

std::vector<SystemRuleManager::RestoredRule> SystemRuleManager::writeIncomingRules(
    const std::vector<IncomingRule>& rules) const {
  std::vector<RestoredRule> outcomes;
  outcomes.reserve(rules.size());
  RuleStates added;
  for (const auto& rule : rules) {
    RestoredRule outcome;
    try {
      if (!isPlainPathComponent(rule.filename)) throw FileError("not a plain file name");
      fs::create_directories(store_.rulesDirURL());
      // A rule the folder holds with the same text, under its name or a copy's name an earlier
      // import gave it, is the same rule: another copy would only make agents read it twice.
      std::optional<std::string> same;
      // The callback answers "is this name taken?". Say "a.md" holds other text: it answers true
      // and the search moves on. If the "-restored" variant holds this text, `same` is set and the
      // answer is false, which ends the search although that file exists; `same` must therefore be
      // checked before anything is written.
      outcome.filename = restoredName::forFile(rule.filename, [&](const std::string& candidate) {
        const fs::path path = ruleURL(candidate);
        if (!somethingAt(path)) return false;
        if (holdsText(path, rule.content)) same = candidate;
        return !same;
      });
      if (same) {
        outcomes.push_back({RestoredRule::Outcome::alreadyPresent, *same});
        continue;
      }
      const fs::path file = ruleURL(outcome.filename);
      // Written inside the loop, so a later rule of the same batch sees this file: an identical
      // one counts as present, one with other text gets a variant name.
      guardedWrite(guard_, file, [&] { writeUsersFile(file, rule.content); });
      outcome.outcome = RestoredRule::Outcome::added;
      added.insert_or_assign(outcome.filename, RuleState{rule.isActive, rule.isGlobal});
    } catch (const std::exception& error) {
      appLog("Failed to restore rule " + rule.filename + ": " + error.what());
      // Resets the whole outcome, as its file name may already be a variant that was never
      // written.
      outcome = {RestoredRule::Outcome::failed, rule.filename};
    }
    outcomes.push_back(std::move(outcome));
  }
  // Activations are recorded after the files, so a reload must wait for this call to return;
  // before that a new rule without an entry would show as active and global.
  if (!added.empty()) mergeStates(added);
  return outcomes;
}

SystemRuleManager::ExportResult SystemRuleManager::exportRules(const std::vector<SystemRule>& rules,
                                                               const fs::path& folder) const {
  ExportResult result;
  for (const auto& rule : rules) {
    const auto copied = [&] {
      if (!isPlainPathComponent(rule.filename)) return false;
      const fs::path source = ruleURL(rule.filename);
      const fs::path destination = folder / rule.filename;
      std::error_code error;
      // symlink_status looks at the link itself, so a dangling link is noticed too, and the
      // removal below takes the link rather than its target. Removal is needed because copy_file,
      // without options, fails on an existing destination.
      const auto status = fs::symlink_status(destination, error);
      if (fs::exists(status)) {
        // Exporting into the rules folder itself: the destination is the rule's own file, which
        // removing would delete. It is already where it should be.
        if (!fs::is_symlink(status) && fs::equivalent(source, destination, error)) return true;
        if (!fs::remove(destination, error) || error) return false;
      }
      return fs::copy_file(source, destination, error) && !error;
    }();
    (copied ? result.exported : result.failed).push_back(rule.filename);
  }
  return result;
}

SystemRuleManager::DeployResult SystemRuleManager::deployRuleToWorkspace(
    const SystemRule& rule, const fs::path& workspace) const {
  const fs::path source = ruleURL(rule.filename);
  std::error_code missing;
  if (!isPlainPathComponent(rule.filename) || !fs::exists(source, missing)) {
    appLog("Source rule template not found at: " + source.string());
    return {false, {}, "the rule's file " + source.string() + " is missing"};
  }
  try {
    // Deploys the saved text, not `rule.content`, so edits that were not saved stay out of the
    // workspace.
    const std::string text = readUtf8File(source);
    if (workspace.empty()) throw FileError("no workspace folder was given");
    const fs::path root = fs::absolute(workspace);
    const fs::path target =
        ruleDeployTarget(root, rule.filename, SystemRule::editorFromText(rule.editor));
    writeDeployedRule(root, target, text);
    appLog("Successfully deployed rule to: " + target.string());
    return {true, target, {}};
  } catch (const std::exception& error) {
    appLog(std::string("Failed to deploy rule to workspace: ") + error.what());
    return {false, {}, error.what()};
  }
}

std::pair<std::string, std::string> SystemRuleManager::splitFilename(const std::string& filename) {
  const fs::path path(filename);
  std::string base = path.stem().string();
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // The stem is empty for an empty name or one ending in a slash; the name then comes back whole.
  // Otherwise "a.b.md" gives "a.b" and "md", and "notes." gives "notes" and no extension.
  if (base.empty()) return {filename, ""};
  return {std::move(base), std::move(extension)};
}

}  // namespace varno
