/*
 * Turns a broker's answer into one JSON line and back. The status names stand in one switch, which
 * the encoder uses directly and the decoder searches in reverse.
 */
#include "VaultBroker/SecretResponse.hpp"

#include <array>

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VaultBroker/WireFields.hpp"

namespace varno {
namespace {

// The decoder tries just these, so a new status must be added here as well as to the switch, or
// its lines would encode but not decode.
constexpr std::array kStatuses{SecretResponse::Status::ok, SecretResponse::Status::denied,
                               SecretResponse::Status::absent, SecretResponse::Status::error};

}  // namespace

std::string_view statusText(SecretResponse::Status status) {
  switch (status) {
    case SecretResponse::Status::ok:
      return "ok";
    case SecretResponse::Status::denied:
      return "denied";
    case SecretResponse::Status::absent:
      return "absent";
    case SecretResponse::Status::error:
      return "error";
  }
  // Reached only by a value outside the enumerators; it reads as a failure, never as ok.
  return "error";
}

std::string SecretResponse::encode() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["status"] = statusText(status);
  if (value) object["value"] = *value;
  if (reason) object["reason"] = *reason;
  return compactJsonOrdered(object);
}

std::optional<SecretResponse> SecretResponse::decode(std::string_view line) {
  const auto object = wirefields::parseObject(line);
  if (!object) return std::nullopt;
  const auto statusName = wirefields::requiredText(*object, "status");
  if (!statusName) return std::nullopt;
  auto value = wirefields::optionalText(*object, "value");
  auto reason = wirefields::optionalText(*object, "reason");
  if (!value.valid || !reason.valid) return std::nullopt;
  // The match is exact: "denied" is found on the second pass, while "Denied" matches nothing and
  // ends in nullopt.
  for (const Status status : kStatuses) {
    if (statusText(status) == *statusName) {
      return SecretResponse{status, std::move(value.value), std::move(reason.value)};
    }
  }
  return std::nullopt;
}

}  // namespace varno
