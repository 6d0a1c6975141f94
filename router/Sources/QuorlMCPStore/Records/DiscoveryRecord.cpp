#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"

#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {

AnyCodable DiscoveryRecord::toJson() const {
  AnyCodable json{{"state", state.toJson()}, {"reason", reason}};
  if (!missingSecrets.empty()) json["missingSecrets"] = missingSecrets;
  return json;
}

DiscoveryRecord DiscoveryRecord::fromJson(const AnyCodable& json) {
  if (!json.is_object()) throw RecordDecodeError("a discovery record must be an object");
  DiscoveryRecord record;
  record.state = DiscoveryState::fromJson(json.value("state", AnyCodable()));
  const auto reason = json.find("reason");
  if (reason == json.end() || !reason->is_string()) {
    throw RecordDecodeError("a discovery record needs a reason");
  }
  record.reason = reason->get<std::string>();
  if (const auto missing = json.find("missingSecrets"); missing != json.end()) {
    if (!missing->is_array()) throw RecordDecodeError("missingSecrets must be a list");
    for (const AnyCodable& name : *missing) {
      if (!name.is_string()) throw RecordDecodeError("missingSecrets must hold names");
      record.missingSecrets.push_back(name.get<std::string>());
    }
  }
  return record;
}

}  // namespace varno
