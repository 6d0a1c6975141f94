#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// What the vault broker decided about one request.
enum class VaultAccessDecision { allowed, denied, absent, deniedUnverified };

// "allowed", "denied", "absent" or "denied_unverified", as stored in the audit log.
std::string_view storedValue(VaultAccessDecision decision);

// One decision of the vault broker, as the audit log keeps it.
struct VaultAccessEvent {
  std::string id;
  std::chrono::system_clock::time_point time;
  std::string secret;
  std::optional<std::string> server;
  std::int32_t callerPID = -1;
  bool trusted = false;
  VaultAccessDecision decision = VaultAccessDecision::denied;
  // For allowed: "existing" or the remember choice's label; absent otherwise.
  std::optional<std::string> grant;
  // Where the value was to go, as the router named it: the kind ("remote", "program" or
  // "command"; absent in events of an older router, whose destination is read as it is), the
  // place (a remote server's origin, a local server's program by its absolute path and its
  // arguments) and the proxy that carried a remote's request.
  std::optional<std::string> destinationKind = std::nullopt;
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> proxy = std::nullopt;
  // The interpreter that ran the program when it was a script.
  std::optional<std::string> interpreter = std::nullopt;
  // An injected command as the agent wrote it.
  std::optional<std::string> command = std::nullopt;
  // The folder an injected command ran in, or a local program's working folder when it
  // mattered to the request.
  std::optional<std::string> cwd = std::nullopt;
  // Why an unverified caller was not trusted and what to do, when that is known ("started with
  // LD_PRELOAD: start the client without it": CallerIdentity::distrustCause).
  std::optional<std::string> cause = std::nullopt;

  // One compact JSON line (no line feed): keys in field order, time as seconds since
  // 2001-01-01 00:00:00 UTC with fraction, absent fields left out.
  std::string encode() const;
  // nullopt for a line that is not such an object (a required key missing or of the wrong type,
  // an unknown decision).
  static std::optional<VaultAccessEvent> decode(std::string_view line);

  friend bool operator==(const VaultAccessEvent&, const VaultAccessEvent&) = default;
};

}  // namespace varno
