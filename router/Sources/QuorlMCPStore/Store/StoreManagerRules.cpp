// The rules half of StoreManager: the rules folder, rules_state.json and deployment of a rule
// into a project folder.

#include <algorithm>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Files/ShownFileName.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/SkillsRules/RuleDeployment.hpp"
#include "QuorlMCPStore/SkillsRules/RuleFileName.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {

std::map<std::string, RuleState> StoreManager::readRulesState() const {
  try {
    const auto text = readFileIfExists(rulesStateURL());
    if (!text) return {};
    return decodeRuleStates(*text);
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] Failed to read rules_state.json: ") + error.what());
    return {};
  }
}

std::optional<std::string> StoreManager::rulesStateReadFailure() const {
  try {
    if (const auto text = readFileIfExists(rulesStateURL())) decodeRuleStates(*text);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

std::string StoreManager::rulesStateUnreadableText(const std::string& reason) const {
  return namingFile(rulesStateURL(), reason) +
         ". The file was left as it is; until it can be read, which rules are active cannot be "
         "told";
}

void StoreManager::writeRulesState(const std::map<std::string, RuleState>& state) const {
  // A file that exists but does not decode is the user's only record of their activations;
  // replacing it would turn a caller's one change into the loss of all the others.
  const fs::path file = rulesStateURL();
  try {
    if (const auto text = readFileIfExists(file)) decodeRuleStates(*text);
  } catch (const std::exception& error) {
    throw FileError("Couldn't update " + file.string() +
                    ": the file exists but cannot be read as rule states (" + error.what() +
                    "); it was left untouched");
  }
  writeRulesStateFile(file, prettyJson(toJson(state), true));
}

void StoreManager::writeRulesStateFile(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  writeUsersFile(file, bytes, [](std::string_view current) {
    try {
      (void)decodeRuleStates(current);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

std::vector<RuleInfo> StoreManager::listRules() const {
  const fs::path folder = rulesDirURL();
  std::error_code error;
  if (!fs::exists(folder, error)) return {};
  const auto state = readRulesState();

  std::vector<RuleInfo> rules;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string filename = entry.path().filename().string();
      if (!isRuleFileName(filename)) continue;
      RuleInfo rule{filename, inferEditor(filename), true, true};
      if (const auto found = state.find(filename); found != state.end()) {
        rule.isActive = found->second.isActive;
        rule.isGlobal = found->second.isGlobal;
      }
      rules.push_back(std::move(rule));
    }
  } catch (const fs::filesystem_error& failure) {
    mcpLog(std::string("[StoreManager] Failed to list rules: ") + failure.what());
    return {};
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const RuleInfo& a, const RuleInfo& b) { return a.filename < b.filename; });
  return rules;
}

RuleEditor StoreManager::inferEditor(std::string_view filename) {
  const std::string name = unicodeLowercase(filename);
  const auto contains = [&](std::string_view part) { return name.find(part) != std::string::npos; };
  if (contains("cursor") || name.ends_with(".mdc")) return RuleEditor::cursor;
  if (contains("cline")) return RuleEditor::cline;
  if (contains("copilot")) return RuleEditor::copilot;
  if (contains("kiro") || contains("steering")) return RuleEditor::kiro;
  return RuleEditor::generic;
}

std::optional<std::string> StoreManager::readRule(const std::string& filename) const {
  const std::optional<std::string> name = ShownFileName::find(rulesDirURL(), filename).name;
  if (!name) return std::nullopt;
  try {
    const auto text = readFileIfExists(rulesDirURL() / *name);
    // A rule saved in another encoding is still the rule in effect: it is shown, with what is
    // not UTF-8 as U+FFFD, rather than called missing.
    if (!text) return std::nullopt;
    return decodeUtf8Lossy(*text);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::optional<std::string> StoreManager::deployRule(const std::string& filename,
                                                    const std::string& workspaceDir,
                                                    RuleEditor editor) const {
  const auto inQuotes = [](const std::string& text) { return "\"" + text + "\""; };
  // A name that is not one plain component could name a file outside the rules folder, and its
  // target outside the workspace; it is no rule of the store.
  const fs::path source = rulesDirURL() / filename;
  std::error_code missing;
  if (!isPlainPathComponent(filename) || !fs::exists(source, missing)) {
    mcpLog("[StoreManager] deployRule: source rule " + inQuotes(filename) + " not found");
    return std::nullopt;
  }

  std::string text;
  try {
    text = readFile(source);
    if (!isValidUtf8(text)) throw FileError("the file is not valid UTF-8");
  } catch (const FileError& error) {
    mcpLog("[StoreManager] deployRule: failed to read source " + inQuotes(filename) + ": " +
           error.what());
    return std::nullopt;
  }

  // An empty text names no folder; it must not fall back to whatever the current folder is.
  std::error_code unusableFolder;
  const fs::path ws = fs::absolute(workspaceDir, unusableFolder);
  const fs::path target = ruleDeployTarget(ws, filename, editor);
  try {
    if (unusableFolder) {
      throw FileError("no usable workspace folder (" + unusableFolder.message() + ")");
    }
    writeDeployedRule(ws, target, text);
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] deployRule: failed to write to " + inQuotes(target.string()) + ": " +
           error.what());
    return std::nullopt;
  }
  return target.string();
}

}  // namespace varno
