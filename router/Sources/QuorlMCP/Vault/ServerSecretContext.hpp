#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

// What the router tells the vault when it asks for a secret of a store entry: the server's
// name, where the value really goes and the digest of the entry's definition, so that an
// approval covers this server as defined now, sending to that place, and not whatever an agent
// later puts under its name or points it at.
//
// A remote's destination is the origin ("scheme://host:port") of its url with the router's
// variables filled in (the url as written when it does not parse), with the proxy that carries
// the request (proxyRouteFor, which the HTTP transport also hands libcurl). A local server's is
// its program by the absolute path the child start runs (localProgram), its arguments as they
// will run (the router's variables filled in) beside it, the working folder in `cwd` when a
// path there is relative, and the variables of its start environment that choose what code
// runs (CodeChoosingVariables). Vault references stay as written: never a secret's value.
VaultRequestContext serverSecretContext(const ServerInfo& server);

// The program a local server's child runs and where, as the vault request names it.
struct LocalProgram {
  // Absolute: the file the PATH lookup found, read against the working folder when relative.
  std::string path;
  // The working folder, when the program or an argument is a relative path (and so names
  // another file in another folder).
  std::optional<std::string> workingFolder;

  friend bool operator==(const LocalProgram&, const LocalProgram&) = default;
};

// The file a child started with `environment` runs for `command` (programOnPath: a command with
// a slash as it is, else the first match on that environment's PATH), made absolute against
// this process's working folder, which the child shares; `arguments` as the child gets them
// (their variables filled) tell whether the folder matters to them too. None when no such file
// is found: /usr/bin/env would then decide, and no secret is given to what env might find.
std::optional<LocalProgram> localProgram(const std::string& command,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment);

// `base` with a local program's destination: kind "program", the program's path, the arguments
// as they will run (shellQuotedWords), the working folder when it matters, and what of the
// start `environment` chooses code (CodeChoosingVariables::described).
VaultRequestContext programContext(VaultRequestContext base, const LocalProgram& program,
                                   const std::vector<std::string>& argumentsAsRun,
                                   const std::vector<std::string>& environment);

}  // namespace varno
