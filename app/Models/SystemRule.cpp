/*
 * Converts between an editor and its display text by way of the raw value.
 */
#include "Models/SystemRule.hpp"

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::string SystemRule::editorText(RuleEditor editor) {
  std::string text(rawValue(editor));
  // Needs a non-empty raw value starting with a to z: 'c' - 'a' + 'A' gives 'C'.
  text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

RuleEditor SystemRule::editorFromText(std::string_view text) {
  return ruleEditorFromRawValue(unicodeLowercase(text)).value_or(RuleEditor::generic);
}

}  // namespace varno
