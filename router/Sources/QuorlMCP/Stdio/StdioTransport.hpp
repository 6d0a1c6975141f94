#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Loop/EventLoop.hpp"
#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"

namespace varno {

class PipeWriter;

// An MCP server run as a child process: `/usr/bin/env <command> <args…>` (the program env would
// find on the child's PATH is started directly, with the same outcome), fed JSON-RPC lines on
// its standard input; its standard output becomes the message stream and its standard error
// goes to the diagnostics log as "[<server name> stderr] <line>", with every value filled into its
// environment or arguments (from the vault or this process's environment) hidden as its client
// hides it in every other text (filledValues).
//
// The child gets this process's environment, less the variables withheld from it
// (withholdVariables), with the server's `env` laid over it; the values and
// the arguments have their references filled (ReferenceFilling: `${env:…}` from this process's
// variables, `${vault:…}` from the vault); when any reference cannot be filled the child is not
// started at all (UnresolvedSecretsError). close() closes the child's input, sends
// SIGTERM, and SIGKILL 2 s later if it is still running; the child is always reaped. Destroying the
// transport closes it.
class StdioTransport : public MCPTransport {
 public:
  // Nothing runs until start(). Each vault secret is asked for with `askAs` (the server's name
  // when it names none, and its definition digest) and where the value goes: the program the
  // child runs, by its absolute path (serverSecretContext's localProgram).
  StdioTransport(std::string serverName, std::string command, std::vector<std::string> args,
                 std::map<std::string, std::string> env, VaultRequestContext askAs = {});
  ~StdioTransport() override;

  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  // Throws MCPError::connectionFailed "Transport already started" while a child runs, and
  // "Failed to spawn process <command>: <system description>" when it cannot be launched (a
  // command missing from the PATH still launches: /usr/bin/env reports it and exits). May wait
  // for the vault broker's answers first; throws UnresolvedSecretsError, starting nothing, when
  // a reference in `env` is not resolved.
  std::shared_ptr<MessageStream> start() override;

  // Writes the message and a line feed. Throws MCPError::processNotRunning when no child runs
  // (also after close(), or when close() interrupts the write), and the write's own
  // std::system_error when the child does not take it (for example a closed input).
  void send(const std::string& message) override;

  // Returns at once; the child's end is finished in the background.
  void close() override;

  // Before start(): the child's standard output is read by `loop` (on its thread) instead of
  // a reader thread of the transport's own, and its messages are handed on there. The loop
  // must outlive the transport's session.
  void readOn(EventLoop& loop) { loop_ = &loop; }

  // Before start(): variables of this process's environment the child is not handed (those the
  // store names only for other servers: StoreManager::variablesWithheldFor), asked name by
  // name. The server's own `env` is laid over what is left, so a value it sets itself is never
  // withheld.
  // Before start(): the definition digest its vault requests name, worked out only when a
  // secret is asked for (a server whose env names none costs no digest at its start).
  void digestWhenAsking(std::function<std::string()> digest) { digest_ = std::move(digest); }

  // Before start(): the folder the entry chose for the child (ServerFolder::chosen of its
  // `cwd`), given a vault value or not; none: the router chooses (folderGivenVaultValue).
  void runIn(std::optional<std::string> folder) { chosenFolder_ = std::move(folder); }

  void withholdVariables(WithheldVariables::ForServer withheld) { withheld_ = std::move(withheld); }
  void withholdVariables(std::set<std::string> names) {
    withheld_ = WithheldVariables::ForServer(std::move(names));
  }
  bool readsOnEventLoop() const override { return loop_ != nullptr; }

  // Writes the message and a line feed only if the child's input takes it at once, else
  // writes nothing and returns false. A message written in part is finished in the background,
  // where a failure goes to `onLateFailure`. Throws as send() does.
  bool trySend(const std::string& message,
               std::function<void(std::exception_ptr)> onLateFailure) override;

  const std::string& serverName() const { return serverName_; }

  // Once closed after its child ended by itself: how it ended (see childEndText).
  std::optional<std::string> endReason() const override;
  std::string peerName() const override { return serverName_; }

  // What start() filled into the child's environment and arguments.
  std::shared_ptr<const FilledValues> filledValues() const override { return filled_; }

 private:
  struct Session;
  // What the child is started with once its references are filled.
  struct FilledLaunch {
    // This process's environment with the server's values laid over it.
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    // The program the PATH lookup found (the one the vault was told of, absolute, when a secret
    // went into the launch); none when env must decide.
    std::optional<std::string> program;
    // Where the child runs: the entry's chosen folder, else for a child given a vault value
    // folderGivenVaultValue; none: this process's folder.
    std::optional<std::string> folder;
  };

  // The child: its program started directly, or through /usr/bin/env when env must decide.
  // Throws "Failed to spawn process …".
  ChildProcess spawnChild(FilledLaunch launch) const;
  bool childHasEnded();
  std::shared_ptr<PipeWriter> runningInput(bool checkChild);
  [[noreturn]] void writeFailed(const std::system_error& error);
  // Stops the session; gives why its child went away when it had ended by itself.
  static std::optional<std::string> stopSession(std::unique_ptr<Session> session);
  // "`uvx` was not found on PATH", "it exited with status 1: <last line of its error output>".
  static std::string childEndText(const std::string& command, bool throughEnv,
                                  ChildProcess::Termination ended,
                                  const std::string& lastErrorLine);
  // The start environment made once (localLaunch: one scan of this process's environment, one
  // PATH lookup), then, only when the env refers to the vault, the request context built and
  // the secrets asked for, once per name. Every value filled, from the environment or the
  // vault, on either way, is kept in filled_ by the filling itself. Throws
  // UnresolvedSecretsError naming every reference not resolved, and
  // MCPError::connectionFailed, asking the vault nothing, when the launch holds a vault
  // reference and its program cannot be named (not found on the PATH) or changes with the
  // secrets filled in.
  FilledLaunch fillReferences() const;

  const std::string serverName_;
  const std::string command_;
  const std::vector<std::string> args_;
  const std::map<std::string, std::string> env_;
  const VaultRequestContext askAs_;
  const std::shared_ptr<FilledValues> filled_ = std::make_shared<FilledValues>();
  WithheldVariables::ForServer withheld_;
  std::optional<std::string> chosenFolder_;
  std::function<std::string()> digest_;
  EventLoop* loop_ = nullptr;

  mutable std::mutex mutex_;
  std::unique_ptr<Session> session_;
  std::optional<std::string> endReason_;
  bool starting_ = false;
  bool closedWhileStarting_ = false;
};

}  // namespace varno
