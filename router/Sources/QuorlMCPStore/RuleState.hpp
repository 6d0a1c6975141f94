#pragma once

#include <string_view>

#include "QuorlMCPStore/AnyCodable.hpp"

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

}  // namespace varno
