#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The editor a rule file is meant for; picks the target path when a rule is deployed.
enum class RuleEditor { cursor, cline, copilot, kiro, generic };

// Every editor in declaration order.
inline constexpr std::array<RuleEditor, 5> kAllRuleEditors{RuleEditor::cursor, RuleEditor::cline,
                                                           RuleEditor::copilot, RuleEditor::kiro,
                                                           RuleEditor::generic};

// "cursor", "cline", "copilot", "kiro" or "generic".
std::string_view rawValue(RuleEditor editor);

// The editor of a raw text; nullopt for any other text.
std::optional<RuleEditor> ruleEditorFromRawValue(std::string_view text);

AnyCodable toJson(RuleEditor editor);
// Throws RecordDecodeError for a non-string or an unknown text.
RuleEditor ruleEditorFromJson(const AnyCodable& json, std::string_view path = "editor");

}  // namespace varno
