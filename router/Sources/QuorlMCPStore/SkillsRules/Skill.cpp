/*
 * Converts a Skill to and from a JSON object. Only the description may be missing, and then it is
 * left out when writing.
 */
#include "QuorlMCPStore/SkillsRules/Skill.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"

namespace varno {

AnyCodable Skill::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["slug"] = slug;
  json["title"] = title;
  coding::putIfPresent(json, "description", description);
  json["active"] = active;
  json["tags"] = tags;
  json["body"] = body;
  return json;
}

Skill Skill::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  // The initializers are positional, so they must keep the order in which Skill declares its
  // members.
  return Skill{
      requiredString(json, "slug", ""),
      requiredString(json, "title", ""),
      optionalString(json, "description", ""),
      requiredBool(json, "active", ""),
      decodeStringList(requiredMember(json, "tags", ""), "tags"),
      requiredString(json, "body", ""),
  };
}

}  // namespace varno
