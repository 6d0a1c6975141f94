#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"

namespace varno {

// Where `editor` expects a rule named `filename` inside the workspace `workspace`: Cursor's
// `.cursor/rules/<filename>` for a name ending ".mdc" (case-sensitive) else `.cursorrules`,
// `.clinerules`, `.github/copilot-instructions.md`, `.kiro/steering/<filename>`, or the name
// itself in the workspace root.
std::filesystem::path ruleDeployTarget(const std::filesystem::path& workspace,
                                       const std::string& filename, RuleEditor editor);

// Creates the target's folder and writes the rule there atomically. The folder must resolve to
// a place inside the workspace: a symbolic link in the workspace (say a cloned project's
// `.github`) must not carry the write somewhere else. Throws FileError for that, and the
// file-system error when the folder or the file cannot be written.
void writeDeployedRule(const std::filesystem::path& workspace,
                       const std::filesystem::path& target, std::string_view text);

}  // namespace varno
