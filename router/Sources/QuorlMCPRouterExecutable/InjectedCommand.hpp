#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCP/Stdio/ChildProcess.hpp"

namespace varno {

// One run of a vault-injected command through /bin/zsh.
//
// The resolved command holds secrets, so it never goes into an argument list, where every user
// of the machine could read it (/proc/<pid>/cmdline): it travels in the shell's environment,
// which only the user can read, and the shell un-exports it before it evaluates it, so the
// command's own children do not inherit it either. The command reads from /dev/null: it must
// never consume the router's own standard input, the client's JSON-RPC stream.
class InjectedCommand {
 public:
  // The environment variable that carries the command to the shell.
  static constexpr const char* kCommandVariable = "VARNO_VAULT_INJECT_COMMAND";

  struct Outcome {
    ChildProcess::Termination termination;
    std::string standardOutput;  // raw bytes
    std::string standardError;
  };

  // Runs `command` with this process's environment, `environment` laid over it, in
  // `workingDirectory` when given, and collects both outputs until they close and the shell
  // has ended. No time limit. Throws ChildProcessSpawnError when the shell cannot be started
  // (for example a working directory that does not exist).
  static Outcome run(const std::string& command,
                     const std::map<std::string, std::string>& environment,
                     const std::optional<std::string>& workingDirectory);

  // The same, with `shellVariables` (names of letters, digits and underscores) given to the
  // shell alone: they reach it through the environment and are un-exported before the command
  // is evaluated, like the command itself, so the command's children never see them. The
  // shell's own temporary files (a here-document's text) then go to a folder only the user can
  // enter ($XDG_RUNTIME_DIR/varno, else <data folder>/Varno/shell), never to /tmp.
  static Outcome run(const std::string& command,
                     const std::map<std::string, std::string>& environment,
                     const std::map<std::string, std::string>& shellVariables,
                     const std::optional<std::string>& workingDirectory);

  // The same in the start environment `environment` (StartEnvironment: this process's own with
  // the env_vars laid over it, filled), which is then the command's whole environment but for
  // the shell variables and the command, which are added to it.
  static Outcome run(const std::string& command, std::vector<std::string> environment,
                     const std::map<std::string, std::string>& shellVariables,
                     const std::optional<std::string>& workingDirectory);

  // Whether NAME is one the run itself sets for the shell (the command, its value variables):
  // a start environment leaves this process's own out.
  static bool setByRun(std::string_view name);
  static constexpr const char* kValueVariablePrefix = "VARNO_VAULT_VALUE_";

  // Asks every command still running to stop (SIGTERM to its process group, so what it started
  // goes too), as the router does with its children when it stops. Their runs then end and
  // return what the commands wrote.
  static void stopRunning();

  // The shell's arguments after "/bin/zsh" (fixed; never the command itself).
  static std::vector<std::string> shellArguments();
};

}  // namespace varno
