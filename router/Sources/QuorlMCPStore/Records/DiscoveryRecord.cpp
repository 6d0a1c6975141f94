#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"

#include <algorithm>

#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {
namespace {

constexpr std::size_t kSecretNameBytes = 200;
constexpr std::size_t kCauseBytes = 256;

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

bool DiscoveryRecord::isOlder(const AnyCodable& json) {
  if (!json.is_object()) return true;
  const auto version = json.find("version");
  return version == json.end() || !version->is_number_integer() ||
         version->get<std::int64_t>() < kVersion;
}

AnyCodable DiscoveryRecord::toJson() const {
  AnyCodable json{{"state", state.toJson()},
                  {"reason", shownReason(reason)},
                  {"credentialRefused", credentialRefused},
                  {"version", kVersion}};
  if (!missingSecrets.empty()) {
    const std::vector<std::string> names = keptNames(missingSecrets);
    json["missingSecrets"] = names;
    AnyCodable causes = AnyCodable::object();
    for (const std::string& name : names) {
      // Looked up by the name as kept: a cut name has no cause.
      if (const auto cause = secretCauses.find(name); cause != secretCauses.end()) {
        causes[name] = logExcerpt(cause->second, kCauseBytes);
      }
    }
    if (!causes.empty()) json["secretCauses"] = std::move(causes);
  }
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
  // An older version's reason may name what was filled in: it is not shown again. A reason as
  // this version writes it (an excerpt with its note of the whole length) is read as it is; cut
  // again, it would name the excerpt's length.
  const std::string& text = reason->get_ref<const std::string&>();
  if (isOlder(json)) {
    record.reason = kOlderReason;
  } else {
    record.reason = text.size() <= kLongestKeptReason ? text : shownReason(text);
  }
  if (const auto missing = json.find("missingSecrets"); missing != json.end()) {
    if (!missing->is_array()) throw RecordDecodeError("missingSecrets must be a list");
    for (const AnyCodable& name : *missing) {
      if (!name.is_string()) throw RecordDecodeError("missingSecrets must hold names");
      record.missingSecrets.push_back(name.get<std::string>());
    }
    record.missingSecrets = keptNames(record.missingSecrets);
  }
  if (const auto causes = json.find("secretCauses"); causes != json.end()) {
    if (!causes->is_object()) throw RecordDecodeError("secretCauses must be an object");
    for (const auto& [name, cause] : causes->items()) {
      if (!cause.is_string()) throw RecordDecodeError("secretCauses must hold texts");
      const bool named = std::find(record.missingSecrets.begin(), record.missingSecrets.end(),
                                   name) != record.missingSecrets.end();
      if (named)
        record.secretCauses.emplace(name, logExcerpt(cause.get<std::string>(), kCauseBytes));
    }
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
