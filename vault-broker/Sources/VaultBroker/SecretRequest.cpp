/*
 * Turns a request into one JSON line and back. Both directions loop over the same table of keys
 * and member pointers, so a new optional part needs a row there and no change to either loop.
 */
#include "VaultBroker/SecretRequest.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VaultBroker/WireFields.hpp"

namespace varno {

const std::array<SecretRequest::OptionalPart, SecretRequest::kOptionalPartCount>&
SecretRequest::optionalParts() {
  // The row count must equal kOptionalPartCount: with fewer rows the array would end in null
  // member pointers, which the loops dereference.
  static const std::array<OptionalPart, kOptionalPartCount> parts{{
      {"server", &SecretRequest::server},
      {"command", &SecretRequest::command},
      {"cwd", &SecretRequest::cwd},
      {"destination_kind", &SecretRequest::destinationKind},
      {"destination", &SecretRequest::destination},
      {"arguments", &SecretRequest::arguments},
      {"proxy", &SecretRequest::proxy},
      {"digest", &SecretRequest::digest},
      {"environment", &SecretRequest::environment},
      {"interpreter", &SecretRequest::interpreter},
      {"folder_files", &SecretRequest::folderFiles},
      {"code", &SecretRequest::code},
      {"agent_folder", &SecretRequest::agentFolder},
      {"agent_code", &SecretRequest::agentCode},
  }};
  return parts;
}

std::string SecretRequest::encode() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["op"] = op;
  object["name"] = name;
  for (const OptionalPart& part : optionalParts()) {
    // Presence decides, not content: an empty command is still written as "command":"" and reads
    // back as present.
    if (const auto& value = this->*part.member) object[std::string(part.key)] = *value;
  }
  return compactJsonOrdered(object);
}

std::optional<SecretRequest> SecretRequest::decode(std::string_view line) {
  const auto object = wirefields::parseObject(line);
  if (!object) return std::nullopt;
  auto op = wirefields::requiredText(*object, "op");
  auto name = wirefields::requiredText(*object, "name");
  if (!op || !name) return std::nullopt;
  // The constructor takes server between name and op, so nullopt fills that place until the loop
  // sets it. Passing op keeps the default "resolve" from replacing what the line said.
  SecretRequest request(std::move(*name), std::nullopt, std::move(*op));
  for (const OptionalPart& part : optionalParts()) {
    auto value = wirefields::optionalText(*object, part.key);
    // A wrong type rejects the whole request instead of dropping the part: "cwd":5 gives nullopt,
    // while "cwd":null leaves cwd absent.
    if (!value.valid) return std::nullopt;
    request.*part.member = std::move(value.value);
  }
  return request;
}

}  // namespace varno
