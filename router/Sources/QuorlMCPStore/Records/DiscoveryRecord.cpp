#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"

#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {
namespace {

constexpr std::size_t kSecretNameBytes = 200;

// The names as a record keeps them: a bounded number of bounded names.
std::vector<std::string> keptNames(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (kept.size() == DiscoveryRecord::kMaxMissingSecrets) break;
    kept.push_back(logExcerpt(name, kSecretNameBytes));
  }
  return kept;
}

}  // namespace

std::string DiscoveryRecord::shownReason(std::string_view text) {
  return logExcerpt(text, kReasonBytes);
}

AnyCodable DiscoveryRecord::toJson() const {
  AnyCodable json{{"state", state.toJson()},
                  {"reason", shownReason(reason)},
                  {"credentialRefused", credentialRefused}};
  if (!missingSecrets.empty()) json["missingSecrets"] = keptNames(missingSecrets);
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
  record.reason = shownReason(reason->get<std::string>());
  if (const auto missing = json.find("missingSecrets"); missing != json.end()) {
    if (!missing->is_array()) throw RecordDecodeError("missingSecrets must be a list");
    for (const AnyCodable& name : *missing) {
      if (!name.is_string()) throw RecordDecodeError("missingSecrets must hold names");
      record.missingSecrets.push_back(name.get<std::string>());
    }
    record.missingSecrets = keptNames(record.missingSecrets);
  }
  if (const auto refused = json.find("credentialRefused"); refused != json.end()) {
    if (!refused->is_boolean()) throw RecordDecodeError("credentialRefused must be a Boolean");
    record.credentialRefused = refused->get<bool>();
  } else if (record.state == DiscoveryState::needsAuth && record.missingSecrets.empty()) {
    // An older version's guess from the reason's words (a port such as 34011 was enough): all
    // that is known is that the server failed.
    record.state = DiscoveryState::failed;
  }
  return record;
}

}  // namespace varno
