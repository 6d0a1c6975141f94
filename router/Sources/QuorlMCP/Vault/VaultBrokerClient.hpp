#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varno {

// On whose behalf, and for where, a secret is asked: what the user approves.
struct VaultRequestContext {
  // The store name of the server the secret is for.
  std::optional<std::string> server = std::nullopt;
  // The shell command of a vault-injected run, and its working folder.
  std::optional<std::string> command = std::nullopt;
  std::optional<std::string> cwd = std::nullopt;
  // Where the value goes (a remote's origin, a local server's program and arguments) and the
  // digest of the server's definition (see SecretDestination).
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> digest = std::nullopt;
};

// The client side of the vault broker conversation: one Unix-socket connection per secret, one
// JSON line out ({"op":"resolve","name":…} plus server, command, cwd, destination and digest
// when given), one JSON line back. Nothing here throws or logs; every failure is "no secret".
class VaultBrokerClient {
 public:
  // A socket address holds at most this many bytes of path (plus a terminating zero byte).
  static constexpr std::size_t kMaxSocketPathBytes = 103;

  // vaultBrokerSocketPath(): the one rule the application's broker listens by.
  static std::filesystem::path socketPath();

  // The secret for NAME, or nothing (no broker, a path over 103 bytes, refused, absent, a
  // malformed or late answer). `timeoutSeconds` bounds the connection and the wait for the
  // answer; under one second counts as one second, so it never waits forever. Blocks the
  // calling thread for the whole conversation.
  static std::optional<std::string> resolve(const std::string& name,
                                            const VaultRequestContext& context,
                                            double timeoutSeconds);
};

}  // namespace varno
