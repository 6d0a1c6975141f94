/*
 * Converts a server listing entry to JSON and back. Writing leaves out empty lists and causes, and
 * reading leaves those fields at their empty defaults when the members are absent, so both
 * directions agree on what absence means.
 */
#include "QuorlMCPOps/ServerListInfo.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {

AnyCodable ServerListInfo::toJson() const {
  AnyCodable json = AnyCodable::object();
  json["name"] = name;
  json["description"] = description;
  json["active"] = active;
  json["warm"] = warm;
  json["toolCount"] = toolCount;
  json["state"] = state.toJson();
  coding::putIfPresent(json, "error", error);
  if (!missingSecrets.empty()) json["missingSecrets"] = missingSecrets;
  if (!secretCauses.empty()) json["secretCauses"] = secretCauses;
  if (!unsetVariables.empty()) json["unsetVariables"] = unsetVariables;
  coding::putIfPresent(json, "startRefusal", startRefusal);
  return json;
}

ServerListInfo ServerListInfo::fromJson(const AnyCodable& json) {
  using namespace coding;
  requireObject(json, "");
  // Read first: a record with several faults reports this one.
  const std::int64_t toolCount = requiredInt64(json, "toolCount", "");
  // Braced initialisers run left to right, so once toolCount has been read, the first faulty
  // member in this order is the one reported. The fields after error start from their defaults and
  // are filled below.
  ServerListInfo info{requiredString(json, "name", ""),
                      requiredString(json, "description", ""),
                      requiredBool(json, "active", ""),
                      requiredBool(json, "warm", ""),
                      toolCount,
                      DiscoveryState::fromJson(requiredMember(json, "state", "")),
                      optionalString(json, "error", "")};
  if (const AnyCodable* missing = optionalMember(json, "missingSecrets")) {
    info.missingSecrets = decodeStringList(*missing, "missingSecrets");
  }
  if (const AnyCodable* causes = optionalMember(json, "secretCauses")) {
    // Checked before the loop because items() would also walk an array, handing out its indexes
    // "0", "1" as secret names.
    if (!causes->is_object()) throw RecordDecodeError("secretCauses must be an object");
    for (const auto& [name, cause] : causes->items()) {
      if (!cause.is_string()) throw RecordDecodeError("secretCauses must hold texts");
      info.secretCauses.emplace(name, cause.get<std::string>());
    }
  }
  if (const AnyCodable* unset = optionalMember(json, "unsetVariables")) {
    info.unsetVariables = decodeStringList(*unset, "unsetVariables");
  }
  info.startRefusal = optionalString(json, "startRefusal", "");
  return info;
}

}  // namespace varno
