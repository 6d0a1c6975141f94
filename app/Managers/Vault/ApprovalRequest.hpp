#pragma once

#include <optional>
#include <string>

namespace varno {

// What kind of place a request's value goes to, as the router says in the request's own field.
enum class DestinationKind {
  // The request named no kind (an older router): its destination is shown as it is, never read
  // as a kind from its text.
  unnamed,
  // A remote server, reached at an origin (perhaps through a proxy).
  remote,
  // A local server's program.
  program,
  // A vault-injected command.
  command,
};

// The kind a request's "destination_kind" names; unnamed for none or an unknown one.
DestinationKind destinationKindOf(const std::optional<std::string>& stored);
// "remote", "program" or "command"; none for unnamed.
std::optional<std::string> storedValue(DestinationKind kind);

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
  // Where the value goes (a remote server's origin, a local server's program by its absolute
  // path, the program a command's first word runs), of the kind the request said; a program's
  // arguments as they will run; the proxy that carries a remote's request. A local program's
  // working folder is in `cwd`.
  DestinationKind destinationKind = DestinationKind::unnamed;
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> arguments = std::nullopt;
  std::optional<std::string> proxy = std::nullopt;
  // The server was added or changed by an agent and the user has not made it theirs in Varno
  // since (switched it on, edited it, or approved its definition for longer than one request).
  bool agentAdded = false;
  // That server is switched on now (an agent may have switched it on itself).
  bool agentServerSwitchedOn = false;
  // The digest of the server's definition the request named (not shown).
  std::optional<std::string> digest = std::nullopt;
  // The start environment's variables that choose what code runs ("NAME=value" lines, sorted).
  std::optional<std::string> environment = std::nullopt;
  // The interpreter that runs the program or the command's program when it is a script.
  std::optional<std::string> interpreter = std::nullopt;
  // What in the router's folder chooses the program's code, when it runs there ("name=…" lines).
  std::optional<std::string> folderFiles = std::nullopt;
  // The code that runs, by its bytes ("<path>=sha256:…" lines), which the approval is bound to.
  std::optional<std::string> code = std::nullopt;
  // The folder an agent may write that the program or command takes code from by name, and how:
  // the approval can hold for this one request only.
  std::optional<std::string> agentFolder = std::nullopt;
  std::optional<std::string> agentCode = std::nullopt;

  // As SecretRequest::onceOnly: an agent's folder named, or an injected command's text.
  bool onceOnly() const { return agentFolder.has_value() || (command && !command->empty()); }

  friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

}  // namespace varno
