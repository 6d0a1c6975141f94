/*
 * Converts rule editors to and from fixed lower-case texts. The text-to-editor direction searches
 * kAllRuleEditors through rawValue, so the two directions cannot drift apart, and the JSON
 * functions build on both.
 */
#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {

std::string_view rawValue(RuleEditor editor) {
  switch (editor) {
    case RuleEditor::cursor:
      return "cursor";
    case RuleEditor::cline:
      return "cline";
    case RuleEditor::copilot:
      return "copilot";
    case RuleEditor::kiro:
      return "kiro";
    case RuleEditor::generic:
      break;
  }
  return "generic";
}

std::optional<RuleEditor> ruleEditorFromRawValue(std::string_view text) {
  // Matching is exact and case-sensitive: "Cursor" gives nullopt. An enumerator left out of
  // kAllRuleEditors could be written but never read back.
  for (const auto editor : kAllRuleEditors) {
    if (rawValue(editor) == text) return editor;
  }
  return std::nullopt;
}

AnyCodable toJson(RuleEditor editor) { return std::string(rawValue(editor)); }

RuleEditor ruleEditorFromJson(const AnyCodable& json, std::string_view path) {
  const auto text = coding::decodeString(json, path);
  const auto editor = ruleEditorFromRawValue(text);
  if (!editor) {
    throw RecordDecodeError("Cannot initialize RuleEditor from invalid value \"" + text +
                            "\" at \"" + std::string(path) + "\"");
  }
  return *editor;
}

}  // namespace varno
