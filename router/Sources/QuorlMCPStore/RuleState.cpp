/*
 * Converts a rule's two flags to and from JSON; both are written every time and both are required
 * on reading, so neither has a default.
 */
#include "QuorlMCPStore/RuleState.hpp"

#include "QuorlMCPStore/RecordCoding.hpp"

namespace varno {

AnyCodable RuleState::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["isActive"] = isActive;
  json["isGlobal"] = isGlobal;
  return json;
}

RuleState RuleState::fromJson(const AnyCodable& json, std::string_view path) {
  coding::requireObject(json, path);
  return RuleState{
      coding::requiredBool(json, "isActive", path),
      coding::requiredBool(json, "isGlobal", path),
  };
}

}  // namespace varno
