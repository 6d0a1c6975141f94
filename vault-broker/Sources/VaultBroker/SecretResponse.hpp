#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// One answer line of the vault broker. Only status ok with a value yields the secret.
struct SecretResponse {
  enum class Status { ok, denied, absent, error };

  Status status = Status::error;
  std::optional<std::string> value;
  std::optional<std::string> reason;

  static SecretResponse ok(std::string value) { return {Status::ok, std::move(value), {}}; }
  static SecretResponse denied(std::string reason) {
    return {Status::denied, std::nullopt, std::move(reason)};
  }
  static SecretResponse absent() { return {Status::absent, std::nullopt, std::nullopt}; }
  static SecretResponse error(std::string reason) {
    return {Status::error, std::nullopt, std::move(reason)};
  }

  // Compact JSON in the order status, value, reason; absent fields left out.
  std::string encode() const;

  // nullopt unless the line is a JSON object whose "status" is one of the four values and whose
  // "value" and "reason", when present and not null, are strings. Other keys are ignored.
  static std::optional<SecretResponse> decode(std::string_view line);

  friend bool operator==(const SecretResponse&, const SecretResponse&) = default;
};

// "ok", "denied", "absent" or "error".
std::string_view statusText(SecretResponse::Status status);

}  // namespace varno
