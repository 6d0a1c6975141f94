#include "Managers/Rules/RulesInjector.hpp"

#include <optional>
#include <variant>

#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Rules/ManagedRulesBlock.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"
#include "VarnoControlPlane/ControlPlaneError.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The active global rules, in list order, each trimmed, separated by one empty line.
std::string composeFromRules(const SystemRuleManager& manager) {
  std::string body;
  for (const auto& rule : manager.rules()) {
    if (!rule.isActive || !rule.isGlobal) continue;
    // A rule that cannot be read is left out rather than blanking the whole block.
    const auto text = ClientFileText::readUtf8Quietly(manager.rulesDirectory() / rule.filename);
    if (!text) continue;
    const auto trimmed = trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) continue;
    if (!body.empty()) body += "\n\n";
    body += trimmed;
  }
  return body;
}

// The file's text; nullopt when it is missing; throws ControlPlaneError::unreadable when it
// exists but cannot be read as UTF-8.
std::optional<std::string> readRulesFile(const fs::path& file) {
  std::optional<std::string> text;
  try {
    text = readFileIfExists(file);
  } catch (const FileError&) {
    throw ControlPlaneError::unreadable(file.string());
  }
  if (text && !isValidUtf8(*text)) throw ControlPlaneError::unreadable(file.string());
  return text;
}

// The target's managed block, or why there is none (clientAbsent, fileMissing or
// noManagedBlock).
std::variant<RulesTargetStatus, managedRulesBlock::Location> findManagedBlock(
    const RuleTarget& target) {
  std::error_code error;
  if (!fs::is_directory(target.baseDir, error)) return RulesTargetStatus::clientAbsent;
  std::optional<std::string> text;
  try {
    text = readRulesFile(target.path);
  } catch (const ControlPlaneError&) {
    return RulesTargetStatus::fileMissing;
  }
  if (!text) return RulesTargetStatus::fileMissing;
  auto block = managedRulesBlock::find(*text);
  if (!block) return RulesTargetStatus::noManagedBlock;
  return std::move(*block);
}

}  // namespace

RulesInjector::RulesInjector(ComposeBody composeBody, BackupRetention backups)
    : composeBody_(std::move(composeBody)), backups_(std::move(backups)) {}

RulesInjector& RulesInjector::shared() {
  static RulesInjector injector([] { return composeFromRules(SystemRuleManager::shared()); },
                                BackupRetention(5, std::chrono::seconds(30 * 24 * 60 * 60)));
  return injector;
}

RulesTargetStatus RulesInjector::status(const RuleTarget& target) const {
  const auto found = findManagedBlock(target);
  if (const auto* status = std::get_if<RulesTargetStatus>(&found)) return *status;
  const auto& block = std::get<managedRulesBlock::Location>(found);
  const auto wanted = composeBody_ ? composeBody_() : std::string();
  return trimWhitespaceAndNewlines(block.body) == trimWhitespaceAndNewlines(wanted)
             ? RulesTargetStatus::blockCurrent
             : RulesTargetStatus::blockDiffers;
}

bool RulesInjector::holdsManagedBlock(const RuleTarget& target) const {
  return std::holds_alternative<managedRulesBlock::Location>(findManagedBlock(target));
}

void RulesInjector::remove(const RuleTarget& target) {
  const auto text = readRulesFile(target.path);
  if (!text) return;
  const auto block = managedRulesBlock::find(*text);
  if (!block) return;
  backups_.backUp(target.path);
  // A rules file that is a link (into a dotfiles folder, say) stays a link: the text goes to the
  // file it leads to.
  std::error_code error;
  const fs::path real = fs::is_symlink(fs::symlink_status(target.path, error))
                            ? fs::canonical(target.path)
                            : target.path;
  writeFileAtomically(real, managedRulesBlock::withoutBlock(*text, *block));
}

}  // namespace varno
