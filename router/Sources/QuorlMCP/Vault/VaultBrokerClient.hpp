#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace varno {

// The kinds of destination a request names, as the broker reads them.
namespace destinationKinds {
inline constexpr const char* remote = "remote";
inline constexpr const char* program = "program";
inline constexpr const char* command = "command";
}  // namespace destinationKinds

// On whose behalf, and for where, a secret is asked: what the user approves.
struct VaultRequestContext {
  // The store name of the server the secret is for.
  std::optional<std::string> server = std::nullopt;
  // The shell command of a vault-injected run, and its working folder.
  std::optional<std::string> command = std::nullopt;
  std::optional<std::string> cwd = std::nullopt;
  // The kind of place the value goes to (destinationKinds), where that is (a remote's origin, a
  // local server's program by its absolute path), a local program's arguments as written (for
  // the user to read), the proxy that carries a remote's request, and the digest of the server's
  // definition (see serverSecretContext).
  std::optional<std::string> destinationKind = std::nullopt;
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> arguments = std::nullopt;
  std::optional<std::string> proxy = std::nullopt;
  std::optional<std::string> digest = std::nullopt;
};

// The broker could not decide on a secret at all (it answered "error": it could not show its
// approval panel, its deciding side is gone, it could not read the request): the user was not
// asked. `what()` is the broker's reason, cut short and with control characters left out.
class VaultBrokerFailure : public std::runtime_error {
 public:
  VaultBrokerFailure(std::string secretName, const std::string& reason);
  const std::string& secretName() const { return secretName_; }

 private:
  std::string secretName_;
};

// The client side of the vault broker conversation: one Unix-socket connection per secret, one
// JSON line out ({"op":"resolve","name":…} plus server, command, cwd, destination_kind,
// destination, arguments, proxy and digest when given), one JSON line back. Nothing here throws or
// logs; every failure is "no secret".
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

  // One conversation's outcome: the secret, or why the broker could not decide (an "error"
  // answer's reason); neither for a refusal, an absent secret, no broker or no answer.
  struct Answer {
    std::optional<std::string> value;
    std::optional<std::string> failure;
  };
  static Answer ask(const std::string& name, const VaultRequestContext& context,
                    double timeoutSeconds);
};

}  // namespace varno
