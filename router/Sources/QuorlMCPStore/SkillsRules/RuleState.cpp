/*
 * Converts rule activations between JSON and RuleState, singly and as the whole map of file names.
 * decodeRuleStates parses the text, then hands each member to RuleState::fromJson, so one bad
 * entry fails the whole decode.
 */
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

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

RuleStates decodeRuleStates(std::string_view text) {
  const AnyCodable json = parseJson(text);
  coding::requireObject(json, "");
  RuleStates states;
  for (const auto& [filename, value] : json.items()) {
    // The file name doubles as the error path, so a failure can name its entry.
    states.emplace(filename, RuleState::fromJson(value, filename));
  }
  return states;
}

AnyCodable toJson(const RuleStates& states) {
  AnyCodable json = AnyCodable::object();
  for (const auto& [filename, state] : states) json[filename] = state.toJson();
  return json;
}

}  // namespace varno
