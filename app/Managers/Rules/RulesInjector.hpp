#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Managers/Rules/RuleTarget.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

namespace varno {

// Where one rules target stands relative to the rules the application would write there.
enum class RulesTargetStatus {
  // The client's own folder is missing.
  clientAbsent,
  // The rules file is missing or cannot be read as UTF-8.
  fileMissing,
  // The rules file holds no managed block.
  noManagedBlock,
  // The managed block holds the composed body.
  blockCurrent,
  // The managed block holds something else.
  blockDiffers,
};

// Keeps the application's managed block in each client's global rules file. Only the text
// between the marker lines is the application's; the rest of the file is the user's. Lives on
// the main thread.
class RulesInjector {
 public:
  // The body the block should hold now, without the marker lines.
  using ComposeBody = std::function<std::string()>;

  // `composeBody` gives the current body; `backups` keeps copies of a rules file before it
  // changes (5 copies, 30 days in the application).
  RulesInjector(ComposeBody composeBody, BackupRetention backups);
  RulesInjector(const RulesInjector&) = delete;
  RulesInjector& operator=(const RulesInjector&) = delete;

  // The application's injector, made on first use, composing from SystemRuleManager::shared().
  static RulesInjector& shared();

  // Never throws.
  RulesTargetStatus status(const RuleTarget& target) const;

  // Whether the target's rules file holds a managed block (status() would say blockCurrent or
  // blockDiffers), without composing the body. Never throws.
  bool holdsManagedBlock(const RuleTarget& target) const;

  // Takes the managed block out of the target's rules file: the file is backed up (a failed
  // backup throws ControlPlaneError::backupFailed, nothing changed), then the text outside the
  // block is written back atomically, followed by a line break unless it is empty. A missing file
  // or one without a block is left alone. A file that cannot be read as UTF-8 throws
  // ControlPlaneError::unreadable naming it.
  void remove(const RuleTarget& target);

 private:
  ComposeBody composeBody_;
  BackupRetention backups_;
};

}  // namespace varno
