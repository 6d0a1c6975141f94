#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/MCPServer.hpp"
#include "Support/VaultReference.hpp"

namespace varno {

class VaultManager;

// What the forms that add a server (by hand, or from the public registry) share: the rule for
// the new server's name, and the secrets that must be in the vault before the server that
// refers to them is written. Qt-free; main thread only.
namespace newServerInputs {

// Why a name cannot be added; `none` when it can.
enum class NameProblem {
  none,
  empty,     // Nothing typed: "Add" stays off without a message.
  taken,     // A listed server has exactly this name (case-sensitive).
  unusable,  // Not one plain path component on one line (the store refuses such a name), or
             // holding "__", which would split its tools' names.
};

// The problem of a name already trimmed as its form trims it.
NameProblem nameProblem(std::string_view name, const std::vector<MCPServer>& servers);
// The red line under the name field, nullopt for `none` and `empty`:
// "A server named “<name>” already exists." or "“<name>” can't be used as a server name."
std::optional<std::string> nameProblemText(NameProblem problem, std::string_view name);

// The forms write a secret's reference as every other layer does.
using ::varno::vaultReference;

// Where the forms that take a secret (add-server, registry install) put what the user typed:
// into the vault, the entry then holding "${vault:NAME}", while the vault is on; into the
// server's own settings as typed while it is off, as onboarding keeps an imported secret then,
// and the form names it as kept in plain text. A reference written while the vault is off could
// never be read: the server would fail at every start.
enum class SecretHome { vault, settings };
SecretHome secretHome(const VaultManager& vault);

// "The Vault is off: <names> stay(s) in router_config.json as typed. Turn the Vault on in
// Settings to keep secrets in your system keyring." Names joined "A", "A and B", "A, B and C".
std::string plainSecretsText(const std::vector<std::string>& names);

// "A", "A and B", "A, B and C".
std::string joinedNames(const std::vector<std::string>& names);

// A value typed for the vault, under the name it is stored as.
struct TypedSecret {
  std::string name;
  std::string value;

  bool operator==(const TypedSecret&) const = default;
};

// Stores each secret, in order, as a this-computer-only vault item described "Used by
// <usedBy>", replacing an item of the same name. Stops at the first the vault refuses (or
// whose name trims to nothing, or every one while the vault is off: nothing is written then)
// and returns "Couldn't store secret “<name>” in the Vault.";
// the secrets stored before it stay. Nullopt when every one was stored. A typed secret exists
// nowhere else, so a caller installs nothing that refers to it after a failure.
std::optional<std::string> storeSecrets(VaultManager& vault,
                                        const std::vector<TypedSecret>& secrets,
                                        std::string_view usedBy);

}  // namespace newServerInputs
}  // namespace varno
