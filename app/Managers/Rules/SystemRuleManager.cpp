#include "Managers/Rules/SystemRuleManager.hpp"

#include <algorithm>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Watching/GuardedWrite.hpp"
#include "Managers/Trash/RestoredName.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/HomeFolder.hpp"
#include "QuorlMCPStore/RuleFileName.hpp"

namespace fs = std::filesystem;

namespace varno {
SystemRuleManager::SystemRuleManager(const fs::path& home, SelfWriteGuard& guard)
    : store_(home / ".agent"), guard_(guard) {}

SystemRuleManager& SystemRuleManager::shared() {
  static SystemRuleManager manager(homeFolder(), SelfWriteGuard::shared());
  [[maybe_unused]] static const bool loaded = (manager.initialLoad(), true);
  return manager;
}

void SystemRuleManager::initialLoad() {
  initializing_ = true;
  loadRules();
  initializing_ = false;
}

void SystemRuleManager::loadRules() {
  const auto state = store_.readRulesState();
  std::vector<SystemRule> rules;
  try {
    for (const auto& entry : fs::directory_iterator(store_.rulesDirURL())) {
      const std::string filename = entry.path().filename().string();
      std::error_code error;
      if (!isRuleFileName(filename) || entry.is_directory(error)) continue;
      SystemRule rule{filename, filename, entry.path(), StoreManager::inferEditor(filename)};
      if (const auto found = state.find(filename); found != state.end()) {
        rule.isActive = found->second.isActive;
        rule.isGlobal = found->second.isGlobal;
      }
      rules.push_back(std::move(rule));
    }
  } catch (const std::exception& error) {
    appLog(std::string("Failed to list rule templates in ~/.agent/rules/: ") + error.what());
    rules_.clear();
    observers_.notify();
    return;
  }
  std::stable_sort(rules.begin(), rules.end(), [](const SystemRule& a, const SystemRule& b) {
    return a.filename < b.filename;
  });
  rules_ = std::move(rules);
  observers_.notify();
  if (!initializing_ && afterLoad_) afterLoad_();
}

void SystemRuleManager::deleteRule(const std::string& id) {
  const auto found = std::find_if(rules_.begin(), rules_.end(),
                                  [&](const SystemRule& rule) { return rule.id == id; });
  if (found == rules_.end()) {
    appLog("SystemRuleManager: no rule " + id + " to delete");
    return;
  }
  const SystemRule rule = *found;
  std::string content;
  try {
    content = readUtf8File(rule.url);
  } catch (const std::exception& error) {
    appLog("Failed to delete rule " + rule.filename + ": " + error.what());
    return;
  }
  if (!trash_ || !trash_->trashRule(rule.filename, content, rule.isActive, rule.isGlobal)) {
    appLog("Failed to delete rule " + rule.filename + ": it could not be moved to the trash");
    return;
  }
  try {
    guardedWrite(guard_, rule.url, [&] { fs::remove(rule.url); });
  } catch (const std::exception& error) {
    appLog("Failed to delete rule " + rule.filename + ": " + error.what());
  }
  loadRules();
}

void SystemRuleManager::restoreRule(const std::string& filename, const std::string& content,
                                    bool isActive, bool isGlobal) {
  std::string restored;
  try {
    restored = restoredName::freeFileIn(store_.rulesDirURL(), filename);
    const fs::path file = store_.rulesDirURL() / restored;
    guardedWrite(guard_, file, [&] { writeFileAtomically(file, content); });
  } catch (const std::exception& error) {
    appLog("Failed to restore rule " + filename + ": " + error.what());
    loadRules();
    return;
  }
  loadRules();

  const fs::path stateFile = store_.rulesStateURL();
  try {
    guardedWrite(guard_, stateFile, [&] {
      store_.withFileLock(stateFile, [&] {
        auto state = store_.readRulesState();
        state.insert_or_assign(restored, RuleState{isActive, isGlobal});
        store_.writeRulesState(state);
      });
    });
  } catch (const std::exception& error) {
    appLog("Failed to save the activation of restored rule " + restored + ": " + error.what());
  }
  loadRules();
}

}  // namespace varno
