#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/ServerEntry.hpp"

namespace varno {

// What varno_server_add looks at in an agent's entry before storing it.

// The variable the entry's first reference to the environment names (VariableReference: the
// store's `${env:NAME}` or a client's `${NAME}`, with or without a default), in its env, headers
// (both by name), args or url, in that order. Such a reference is filled from the environment
// and sent to the entry's host, so only the user may write one, never an agent.
std::optional<std::string> environmentVariableRead(const ServerEntry& entry);

// Where the entry refers to a Vault secret (`${vault:NAME}`) in a place the router never fills
// it, so that the server could never run: "args" and "command" (a command line every program on
// the computer can read), "url" for the url's scheme, user, host or port (the destination must be
// known before any secret is asked for, and a fragment is never sent). nullopt when every
// reference is in the env, a header, or the url's path or query. Every writer of an agent's entry
// (an add, a replace) checks this before storing it.
std::optional<std::string> misplacedVaultReference(const ServerEntry& entry);

// The names of env variables and headers whose value is given in the clear though the name
// says it holds a secret (isSecretName). A value holding a `${vault:` reference is not in the
// clear.
std::vector<std::string> plainSecretNames(const ServerEntry& entry);

// Whether a stored entry is Varno's own management server as the application registers it: the
// name "varno-management" running the installed program (<home>/.agent/bin/varno-management-mcp)
// or the program now answering. A look-alike under another name or path is not.
bool isVarnoManagementEntry(const std::string& name, const ServerEntry& entry);

}  // namespace varno
