#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {

class FilledValues;

// The one filling of a server's references, shared by a local server's env and args and a
// remote server's url and headers: `${env:NAME}` and `${env:NAME:-default}` from the router's
// own environment, `${vault:NAME}` through the vault. Each text is filled in one pass, so a
// value taken from the environment is used as it is: a variable holding "${vault:TOKEN}" never
// makes the router ask the vault for TOKEN.
namespace ReferenceFilling {

// A variable's or secret's value, or none when it cannot be had.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// The texts with their references filled, in the same order. A variable that is not set (and
// has no default) fails the whole filling before the vault is asked at all: the server would
// not be used anyway, and the user is spared consent requests for it
// (UnresolvedSecretsError::unsetVariables). Otherwise every vault reference is asked for, each
// on its own, before deciding; any the vault does not resolve fail it (UnresolvedSecretsError).
// A broker that cannot decide at all (VaultBrokerFailure) fails it at once with its reason
// (UnresolvedSecretsError::undecided). Each non-empty secret, and each non-empty value taken from
// the environment (not a default the reference writes itself, nor the value of a variable every
// program needs: WithheldVariables::belongsToEveryProgram), is added to `hidden` before the
// filling returns or fails: whatever path a start takes, whatever it asks of the vault, what
// was filled into a server is hidden in every text of that server.
// An empty `vault` keeps vault references as written and asks nothing. `remote` words the error
// (nothing sent rather than not started); an empty `environment` is this process's environment.
std::vector<std::string> fill(const std::string& serverName, bool remote,
                              const std::vector<std::string>& texts, const Lookup& vault,
                              FilledValues& hidden, const Lookup& environment = {});

// Whether the text holds anything filling would replace.
bool holdsReference(const std::string& text);

}  // namespace ReferenceFilling

}  // namespace varno
