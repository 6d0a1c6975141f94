#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Stdio/StartEnvironment.hpp"
#include "QuorlMCP/Vault/AgentFolders.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

class FilledValues;

// What the router tells the vault when it asks for a secret of a store entry: the server's
// name, where the value really goes and the digest of the entry's definition, so that an
// approval covers this server as defined now, sending to that place, and not whatever an agent
// later puts under its name or points it at.
//
// A remote's destination is the origin ("scheme://host:port") of its url with the router's
// variables filled in (the url as written when it does not parse), with the proxy that carries
// the request (proxyRouteFor, which the HTTP transport also hands libcurl). A local server's is
// what its start is made of (localLaunch, the same making the child's start uses): its program
// by the absolute path the start runs, the interpreter a script of it names, its arguments as
// they will run, the folder it runs in, what there chooses code when that is the router's
// folder, and the variables of its start environment that choose what code runs
// (programContext). Vault references stay as written: never a secret's value.
// `withheld`: what the child is not handed (none: nothing).
VaultRequestContext serverSecretContext(const ServerInfo& server,
                                        const StartEnvironment::Withheld& withheld = {});

// A local server's start before any vault value is in it: its start environment (the entry's
// env with the router's variables filled and vault references as written, laid over the
// router's own less `withheld`), its arguments as they will run, and the program found for its
// command on that environment's PATH (programOnPath, as found: relative when the PATH entry
// was). Made once per start. Every value taken from the router's environment goes to `hidden`
// (ReferenceFilling::fill). Throws UnresolvedSecretsError when a variable is not set.
struct LocalLaunch {
  StartEnvironment environment;
  std::vector<std::string> arguments;
  std::optional<std::string> program;
  // The env's values, then the arguments, as the entry writes them: what filling takes.
  std::vector<std::string> texts;
  // Whether a vault reference is among them: only then is a vault request made.
  bool asksVault = false;
};
LocalLaunch localLaunch(const std::string& serverName, const std::string& command,
                        const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, FilledValues& hidden,
                        const StartEnvironment::Withheld& withheld = {});

// The program a local server's child runs and where, as the vault request names it.
struct LocalProgram {
  // Absolute: the file the PATH lookup found, read against the working folder when relative.
  std::string path;
  // The folder the entry chose; else the router's folder, when the program or an argument is a
  // relative path (and so names another file in another folder): the child then runs there.
  std::optional<std::string> workingFolder;

  friend bool operator==(const LocalProgram&, const LocalProgram&) = default;
};

// `found` (what programOnPath gave) made absolute against this process's working folder, which
// the child shares; `arguments` as the child gets them (their variables filled) tell whether the
// folder matters to them too. With `chosenFolder` (the entry's `cwd`, ServerFolder::chosen) the
// child runs there whatever it names, and a relative `found` is read against it. None when
// `found` is none or empty: /usr/bin/env would then decide, and no secret is given to what env
// might find.
std::optional<LocalProgram> localProgram(const std::optional<std::string>& found,
                                         const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& chosenFolder = {});

// The folder a child given a vault value runs in: the one its entry chose, or the router's
// folder when a relative path binds it (workingFolder), else the user's home, which no agent's project is: what a program
// reads from its folder to choose its code (.npmrc, node_modules, pyproject.toml…) is then not
// the agent's to choose.
std::string folderGivenVaultValue(const LocalProgram& program);

// `base` with a local program's destination: kind "program", the program's path, the
// interpreter a script of it runs with (scriptInterpreter, on the start environment's PATH),
// the arguments as they will run (shellQuotedWords), the folder it runs in
// (folderGivenVaultValue), the code-choosing files of that folder when it is the router's
// (codeChoosingFiles), what of the start environment chooses code
// (CodeChoosingVariables::described), the code it runs by its bytes (codeDigests of the program,
// its interpreter and the code files the arguments name), and which agent's folder its texts
// name, and how (bindAgentFolder over agentFolders). Counts one request context.
VaultRequestContext programContext(VaultRequestContext base, const LocalProgram& program,
                                   const std::vector<std::string>& argumentsAsRun,
                                   const StartEnvironment& environment);

// `context` with the first of `agentFolders` that `start` names and how (findAgentFolder), which
// no digest can cover: its approval holds for one request. Cleared when it names none. The one
// rule for every start a vault value is given to.
void bindAgentFolder(VaultRequestContext& context, const std::vector<std::string>& agentFolders,
                     const StartPaths& start);

// Whether a start whose PATH took a vault value's text still runs what `asked` named: `program`,
// the file found for its command on the filled PATH (`filledPath`), is the request's destination
// and its script's interpreter there is the request's. The one check of a filled PATH for a
// server's start and an injected command.
bool runsWhatWasAsked(const VaultRequestContext& asked, const std::optional<std::string>& program,
                      std::optional<std::string_view> filledPath);

// What in `folder` chooses the code a program started there runs: the package managers' and
// interpreters' files (.npmrc, node_modules, package.json, pyproject.toml, uv.toml,
// .python-version, …), one "name=sha256:<digest>" line for a file and "name/" for a folder
// (named by its presence), sorted, joined by "\n"; none when the folder holds none of them.
std::optional<std::string> codeChoosingFiles(const std::string& folder);

}  // namespace varno
