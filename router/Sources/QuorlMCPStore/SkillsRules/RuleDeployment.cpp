#include "QuorlMCPStore/SkillsRules/RuleDeployment.hpp"

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"

namespace fs = std::filesystem;

namespace varno {

fs::path ruleDeployTarget(const fs::path& workspace, const std::string& filename,
                          RuleEditor editor) {
  switch (editor) {
    case RuleEditor::cursor:
      if (filename.ends_with(".mdc")) return workspace / ".cursor" / "rules" / filename;
      return workspace / ".cursorrules";
    case RuleEditor::cline:
      return workspace / ".clinerules";
    case RuleEditor::copilot:
      return workspace / ".github" / "copilot-instructions.md";
    case RuleEditor::kiro:
      return workspace / ".kiro" / "steering" / filename;
    case RuleEditor::generic:
      break;
  }
  return workspace / filename;
}

void writeDeployedRule(const fs::path& workspace, const fs::path& target, std::string_view text) {
  const fs::path folder = target.parent_path();
  const fs::path realWorkspace = fs::weakly_canonical(workspace);
  const fs::path realFolder = fs::weakly_canonical(folder);
  if (!isInsideOrSame(realFolder, realWorkspace)) {
    throw FileError("the folder " + folder.string() + " leads to " + realFolder.string() +
                    ", outside the workspace " + realWorkspace.string());
  }
  fs::create_directories(folder);
  // Within the workspace, as the folder is: a link in the file's place (which whoever writes the
  // workspace may put there, leading anywhere) is replaced, not written through.
  writeFileAtomically(target, text);
}

}  // namespace varno
