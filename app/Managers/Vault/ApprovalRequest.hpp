#pragma once

#include <optional>
#include <string>

namespace varno {

// One vault request waiting for the user, as the approval panel shows it.
struct ApprovalRequest {
  // A new UUID text for every prompt.
  std::string id;
  std::string secretName;
  std::optional<std::string> serverName;
  bool callerTrusted = false;
  // The command and folder of a vault-injected run.
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  // Where the value goes: a remote server's origin, or a local server's program and arguments.
  std::optional<std::string> destination = std::nullopt;
  // The server was added or changed by an agent and the user has not switched it on in Varno.
  bool agentAdded = false;
  // The digest of the server's definition the request named (not shown).
  std::optional<std::string> digest = std::nullopt;

  friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

}  // namespace varno
