#pragma once

#include <map>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The activation of one rule: the value of each entry of rules_state.json. Both flags are
// required in the JSON form.
struct RuleState {
  bool isActive = true;
  bool isGlobal = true;

  bool operator==(const RuleState&) const = default;

  AnyCodable toJson() const;
  static RuleState fromJson(const AnyCodable& json, std::string_view path = "");
};

// The content of rules_state.json: each rule's file name to its activation. Every writer of the
// file shares this shape; only the layout differs (the store writes it pretty and sorted, the
// application compact), and the reader accepts both.
using RuleStates = std::map<std::string, RuleState>;

// Throws JsonParseError or RecordDecodeError when the text is not one object of complete states.
RuleStates decodeRuleStates(std::string_view text);
AnyCodable toJson(const RuleStates& states);

}  // namespace varno
