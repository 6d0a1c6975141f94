#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // local server's program by its absolute path, the program an injected command's first word
  // runs), a local program's arguments as they will run (shellQuotedWords), the proxy that
  // carries a remote's request, and the digest of the server's definition, or of an injected
  // command's env_vars (see serverSecretContext, InjectedCommandContext).
  std::optional<std::string> destinationKind = std::nullopt;
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> arguments = std::nullopt;
  std::optional<std::string> proxy = std::nullopt;
  std::optional<std::string> digest = std::nullopt;
  // The variables of the start environment that choose what code runs (the loader's and the
  // interpreters'), as CodeChoosingVariables::described writes them.
  std::optional<std::string> environment = std::nullopt;
  // The interpreter that runs the program or the command's program when it is a script (its
  // "#!" line, an env line's program as env finds it on the PATH it runs with).
  std::optional<std::string> interpreter = std::nullopt;
  // What in the folder a local program runs in chooses its code, when that is the router's
  // own folder (codeChoosingFiles: "name=sha256:…" lines, "name/" for a folder).
  std::optional<std::string> folderFiles = std::nullopt;
  // The code that runs, by its bytes: the program, its script's interpreter and the code files
  // the command or arguments name (codeDigests: "<path>=sha256:…" lines, sorted).
  std::optional<std::string> code = std::nullopt;
  // The agent's folder when the start is given a path there, and how (AgentFolderUse::text): no
  // digest covers what lies there, so the approval holds for this one request.
  std::optional<std::string> agentFolder = std::nullopt;
  std::optional<std::string> agentCode = std::nullopt;
};

// The optional parts of a request for `context` as the broker gets them: each by its key on the
// wire, in wire order, present and not empty. A path the router names (the folder, the program,
// its interpreter, the code by its files, the agent's folder and how it was reached, a proxy's
// origin) is carried as escapedUtf8 gives it, so that a folder whose name is not UTF-8 (Latin-1,
// say) travels, and is shown, escaped; what a request carries already written for it (the
// command as the agent wrote it, the arguments quoted, the environment escaped) as it is. The
// one making of a request's parts, for the router's conversation and the grants the application
// makes for the router's starts.
std::vector<std::pair<std::string, std::string>> requestParts(const VaultRequestContext& context);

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
// destination, arguments, proxy, digest, environment, interpreter, folder_files, code,
// agent_folder and agent_code when given),
// one JSON line back. Nothing here throws or logs; every failure is "no secret".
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

  // Why a conversation gave no secret, as the agent reads it: the broker's "denied" reason (this
  // text when it gives none), its "absent", nobody listening on the socket, no answer (in
  // time), an answer that is no broker answer.
  static constexpr std::string_view deniedCause = "denied in Varno";
  static constexpr std::string_view absentCause = "no secret of that name in the Vault";
  static constexpr std::string_view notRunningCause = "Varno is not running";
  static constexpr std::string_view unansweredCause = "Varno did not answer in time";
  static constexpr std::string_view unreadableCause = "Varno's answer could not be read";

  // Why a request longer than the broker reads (kVaultBrokerMaxRequestBytes: a local program's
  // arguments of megabytes, say) was not sent: "the request for it is <n> bytes long, more than
  // the <limit> Varno reads". An undecided answer: nobody was asked.
  static std::string tooLongText(std::size_t bytes);

  // One conversation's outcome: the secret; or why the broker could not decide (an "error"
  // answer's reason: nobody was asked); or why there is no secret otherwise (refusal).
  struct Answer {
    std::optional<std::string> value;
    std::optional<std::string> failure;
    std::optional<std::string> refusal = std::nullopt;
  };
  static Answer ask(const std::string& name, const VaultRequestContext& context,
                    double timeoutSeconds);
};

}  // namespace varno
