#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varno {

// The client side of the vault broker conversation: one Unix-socket connection per secret, one
// JSON line out ({"op":"resolve","name":…} plus server, command and cwd when given), one JSON
// line back. Nothing here throws or logs; every failure is "no secret".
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
                                            const std::optional<std::string>& server,
                                            const std::optional<std::string>& command,
                                            const std::optional<std::string>& cwd,
                                            double timeoutSeconds);
};

}  // namespace varno
