#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"

namespace varno {

// One rule of the rule library: a file of ~/.agent/rules/ with its activation from
// rules_state.json, as the rule library last read it. Identified by `id` alone: two values are
// equal exactly when their ids are, so a copy with changed flags or text is still "the same"
// rule. Every load of the library makes new ids.
struct SystemRule {
  // A new UUID text at every load of the library.
  std::string id;
  // The file's name in the rules folder, with its extension, exactly as listed.
  std::string filename;
  // The editor convention the file name suggests: "Cursor", "Cline", "Copilot", "Kiro" or
  // "Generic".
  std::string editor;
  bool isGlobal = true;
  bool isActive = true;
  std::int64_t estimatedTokens = 0;
  // The file's text.
  std::string content;

  friend bool operator==(const SystemRule& a, const SystemRule& b) { return a.id == b.id; }

  // "Cursor", "Cline", "Copilot", "Kiro" or "Generic".
  static std::string editorText(RuleEditor editor);
  // The editor a text names, compared lower-cased and whole; any other text is generic.
  static RuleEditor editorFromText(std::string_view text);
};

}  // namespace varno

template <>
struct std::hash<varno::SystemRule> {
  std::size_t operator()(const varno::SystemRule& rule) const noexcept {
    return std::hash<std::string>()(rule.id);
  }
};
