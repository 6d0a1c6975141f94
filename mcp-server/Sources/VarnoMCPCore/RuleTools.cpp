#include <filesystem>
#include <map>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/ShownFileName.hpp"
#include "QuorlMCPStore/Files/UsersFile.hpp"
#include "QuorlMCPStore/SkillsRules/RuleFileName.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VarnoMCPCore/StoreTrash.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {
namespace {

// The activation map for a change. readRulesState() reads a damaged file as "no state", and
// writing that back would wipe every stored activation, so a file that exists but does not
// decode stops the change instead, naming the file.
std::map<std::string, RuleState> readRulesStateForChange(const StoreManager& store) {
  const std::filesystem::path file = store.rulesStateURL();
  const std::optional<std::string> text = readFileIfExists(file);
  std::map<std::string, RuleState> state;
  if (!text) return state;
  try {
    const AnyCodable root = parseJson(*text);
    if (!root.is_object()) throw std::runtime_error("not a JSON object");
    for (auto it = root.begin(); it != root.end(); ++it) {
      state[it.key()] = RuleState::fromJson(it.value(), it.key());
    }
  } catch (const std::exception& error) {
    throw FileError(file.string() + " cannot be decoded (" + error.what() +
                    "); it was left untouched");
  }
  return state;
}

}  // namespace

std::string rulesListTool(const ToolArguments&, const ServerContext& context) {
  // Without the states every rule would be listed active, the switched-off ones among them.
  if (const std::optional<std::string> failure = context.store.rulesStateReadFailure()) {
    throw ToolError(ToolError::operationFailed, context.store.rulesStateUnreadableText(*failure));
  }
  const std::vector<RuleInfo> rules = context.store.listRules();
  if (rules.empty()) return "No rules.";
  std::string text = "Rules:";
  for (const RuleInfo& rule : rules) {
    // A name another program made without UTF-8 shows U+FFFD; varno_rule_read takes it so.
    text += "\n- " + decodeUtf8Lossy(rule.filename) + " \u2014 " +
            std::string(activeWord(rule.isActive));
    if (rule.isGlobal) text += ", global";
  }
  return text;
}

std::string ruleReadTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> filename = str(args, "filename");
  if (!filename) throw ToolError(ToolError::invalidParams, "filename required");
  requirePlainComponent(*filename, "filename");
  const std::optional<std::string> text = context.store.readRule(*filename);
  if (!text) {
    if (ShownFileName::find(context.store.rulesDirURL(), *filename).ambiguous) {
      throw ToolError(ToolError::notFound,
                      "several rule files whose names are not UTF-8 are shown as '" + *filename +
                          "'; rename them to tell them apart");
    }
    throw ToolError(ToolError::notFound, "rule '" + *filename + "' not found");
  }
  return *text;
}

std::string ruleWriteTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> filename = str(args, "filename");
  const std::optional<std::string> content = str(args, "content");
  if (!filename || !content) {
    throw ToolError(ToolError::invalidParams, "filename and content required");
  }
  requirePlainComponent(*filename, "filename");
  // A file the rule lists do not read would be written and never listed, switched or used.
  if (!isRuleFileName(*filename)) {
    throw ToolError(ToolError::invalidParams,
                    "invalid filename '" + *filename +
                        "': rules are read only from files ending in .md or .mdc (or dot files "
                        "such as .cursorrules), so it would never be listed or used");
  }
  const StoreManager& store = context.store;
  bool replaced = false;
  storeOperation("rule_write", [&] {
    const std::filesystem::path folder = store.rulesDirURL();
    // The folder's lock, not the file's: a lock file beside the rule would list as a rule.
    store.withFileLock(folder, [&] {
      std::filesystem::create_directories(folder);
      const std::filesystem::path file = folder / *filename;
      // A rule of other content is never overwritten unseen: it goes to the Trash first, with
      // its activation, and when the Trash cannot keep it nothing is written.
      if (const std::optional<std::string> old = readFileIfExists(file); old && *old != *content) {
        const std::map<std::string, RuleState> state = store.readRulesState();
        const auto found = state.find(*filename);
        const RuleState activation = found == state.end() ? RuleState{true, true} : found->second;
        putInTrash(store, TrashKind::rule, *filename,
                   RulePayload{*filename, *old, activation.isActive, activation.isGlobal}.encoded(),
                   true);
        replaced = true;
      }
      writeUsersFile(file, *content);
    });
  });
  if (replaced) return "replaced rule '" + *filename + "' (the old one is in the Trash)";
  return "wrote rule '" + *filename + "'";
}

std::string ruleSetActiveTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> filename = str(args, "filename");
  const std::optional<bool> active = boolArg(args, "active");
  if (!filename || !active) {
    throw ToolError(ToolError::invalidParams, "filename and active required");
  }
  requirePlainComponent(*filename, "filename");
  const StoreManager& store = context.store;
  // A state for a file that is not a rule would show up nowhere and mislead the caller.
  if (!isRuleFileName(*filename) || !store.readRule(*filename)) {
    throw ToolError(ToolError::notFound,
                    "no rule named '" + *filename + "'; varno_rules_list shows the rules");
  }
  // The activations are kept by file name in a JSON file, which holds only UTF-8.
  if (ShownFileName::find(store.rulesDirURL(), *filename).name != *filename) {
    throw ToolError(ToolError::invalidParams,
                    "the file of rule '" + *filename +
                        "' is not named in UTF-8, so its activation cannot be stored; rename "
                        "the file, then switch it");
  }
  storeOperation("rule_set_active", [&] {
    store.withFileLock(store.rulesStateURL(), [&] {
      std::map<std::string, RuleState> state = readRulesStateForChange(store);
      const auto existing = state.find(*filename);
      const bool isGlobal = existing == state.end() ? true : existing->second.isGlobal;
      state[*filename] = RuleState{*active, isGlobal};
      store.writeRulesState(state);
    });
  });
  return *filename + " \u2192 " + std::string(activeWord(*active));
}

}  // namespace varno
