#include "ViewModels/Servers/NewServerInputs.hpp"

#include "Managers/Vault/VaultManager.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "ViewModels/Vault/SecretWriteFailure.hpp"

namespace varno::newServerInputs {

NameProblem nameProblem(std::string_view name, const std::vector<MCPServer>& servers) {
  if (name.empty()) return NameProblem::empty;
  for (const auto& server : servers) {
    if (server.name == name) return NameProblem::taken;
  }
  // The same rule the store applies to every new name: the name becomes a folder of the
  // schema cache and a line of the logs.
  if (!isValidServerName(name) || !canPrefixToolNames(name)) return NameProblem::unusable;
  return NameProblem::none;
}

std::optional<std::string> nameProblemText(NameProblem problem, std::string_view name) {
  switch (problem) {
    case NameProblem::taken:
      return "A server named \u201C" + std::string(name) + "\u201D already exists.";
    case NameProblem::unusable:
      if (!canPrefixToolNames(name)) {
        return "\u201C" + std::string(name) +
               "\u201D can't be used as a server name: agents reach its tools as "
               "\u201C<server>__<tool>\u201D, so it can't hold \u201C__\u201D.";
      }
      return "\u201C" + std::string(name) + "\u201D can't be used as a server name.";
    case NameProblem::none:
    case NameProblem::empty:
      break;
  }
  return std::nullopt;
}

SecretHome secretHome(const VaultManager& vault) {
  return vault.isEnabled() ? SecretHome::vault : SecretHome::settings;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (index > 0) text += index + 1 == names.size() ? " and " : ", ";
    text += names[index];
  }
  return text;
}

std::string plainSecretsText(const std::vector<std::string>& names) {
  std::string text = "The Vault is off";
  if (!names.empty()) {
    text += ": " + joinedNames(names) + (names.size() == 1 ? " stays" : " stay") +
            " in router_config.json as typed";
  }
  return text + ". Turn the Vault on in Settings to keep secrets in your system keyring.";
}

std::optional<std::string> storeSecrets(VaultManager& vault,
                                        const std::vector<TypedSecret>& secrets,
                                        std::string_view usedBy) {
  const std::string description = "Used by " + std::string(usedBy);
  for (const auto& secret : secrets) {
    // addSecret trims the name itself, refuses one that trims to nothing and reloads the list
    // after each write, so the vault screen shows the new secret at once.
    if (!vault.addSecret(secret.name, secret.value, description)) {
      return couldNotStoreSecretText(secret.name);
    }
  }
  return std::nullopt;
}

}  // namespace varno::newServerInputs
