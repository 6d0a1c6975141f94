#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCP/Stdio/StartEnvironment.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"

namespace varno {

// What the router tells the vault when an injected command (vault_inject) asks for a secret:
// what the user approves and what a remembered approval is bound to. The server "vault_inject",
// the command as the agent wrote it, the folder it runs in (absolute: the given `cwd` read
// against the router's own folder, or the router's own folder), kind "command", the program
// its first word runs (commandProgram) as the destination, the digest of its env_vars as
// written (none without any), and what of the environment it runs with chooses code
// (CodeChoosingVariables), the interpreter that program names when it is a script, what in
// the folder chooses code (codeChoosingFiles), the code it runs by its bytes (codeDigests of the
// program, its interpreter and the code files the command's words name), and, for every
// command (its text is the agent's: AgentFolderUse::Kind::command), a folder: the router's when
// that is an agent's, else an agent's folder the command's texts name, else its own.
// `envVars` are the env_vars as written (vault references kept); `environment` is the whole
// environment the command runs with, those env_vars laid over the router's own. Counts one
// request context.
VaultRequestContext injectedCommandContext(const std::string& command,
                                           const std::optional<std::string>& cwd,
                                           const std::map<std::string, std::string>& envVars,
                                           const StartEnvironment& environment);

// The first word of a shell command once the shell has taken its quotes away; none when the
// shell would make it from an expansion ($, `, a glob, ~, a brace) or the command has no plain
// first word (an empty command, a comment, an opening group).
std::optional<std::string> firstShellWord(std::string_view command);

// The file the shell runs for `command`'s first word in `folder` (absolute) with `environment`:
// a word with a slash read against the folder, any other looked up on the environment's PATH
// (an empty or relative entry read against the folder); absolute and lexically normal. None
// when there is no such word or file (a builtin like cd, a missing program).
std::optional<std::string> commandProgram(std::string_view command, const std::string& folder,
                                          const std::vector<std::string>& environment);
// The same with the environment's PATH value (none: it has none).
std::optional<std::string> commandProgramOnPath(std::string_view command, const std::string& folder,
                                                std::optional<std::string_view> path);

}  // namespace varno
