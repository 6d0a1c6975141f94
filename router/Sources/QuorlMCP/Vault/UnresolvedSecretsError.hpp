#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace varno {

// Vault references of a server that could not be resolved (consent denied, secret absent, the
// broker not running, no answer in time). The server is then not used at all: a local one is
// not started, a remote one is sent nothing, so no reference ever reaches either as literal
// text. The message names the references, as vault_inject does for a command.
class UnresolvedSecretsError : public std::runtime_error {
 public:
  // `remote`: nothing was sent to the server, rather than it was not started. `causes` are why
  // the vault gave no value, by name (VaultRefusals), for the message to name.
  UnresolvedSecretsError(const std::string& serverName, std::vector<std::string> names, bool remote,
                         const std::map<std::string, std::string>& causes = {});

  // `${env:NAME}` references whose variables the router's own environment does not hold; the
  // server is left alone just the same. The names are the variables'.
  static UnresolvedSecretsError unsetVariables(const std::string& serverName,
                                               std::vector<std::string> variables, bool remote);

  // The vault could not decide on the secret NAME at all (VaultBrokerFailure): nobody was asked.
  // The message gives the broker's reason (undecidedText).
  static UnresolvedSecretsError undecided(const std::string& serverName, const std::string& name,
                                          const std::string& reason, bool remote);

  // The distinct names, sorted: of the vault's secrets, or of the unset variables.
  const std::vector<std::string>& names() const { return names_; }
  bool namesVariables() const { return namesVariables_; }
  // Why the vault gave no value, by secret name, where it said (the broker's reason, "denied in
  // Varno", "no secret of that name in the Vault"…); empty for unset variables.
  const std::map<std::string, std::string>& causes() const { return causes_; }

  // The distinct names, sorted and joined by ", ".
  static std::string joinedNames(std::vector<std::string> names);
  // "the following secret reference(s) could not be resolved: <name> (<cause>), …", each
  // distinct name in order with the cause the vault gave for it (a name without one alone);
  // without any cause, "the following secret reference(s) could not be resolved (consent
  // denied, secret absent, or Varno not running): <names>", the names as joinedNames gives them.
  static std::string reasonText(const std::vector<std::string>& names,
                                const std::map<std::string, std::string>& causes = {});
  // "the secret reference <name> could not be resolved: <reason>".
  static std::string undecidedText(const std::string& name, const std::string& reason);
  // "the environment variable <name> is not set for the router", or for several "the
  // environment variables <names> are not set for the router".
  static std::string unsetVariablesText(const std::vector<std::string>& variables);

 private:
  struct Composed {};
  UnresolvedSecretsError(Composed, const std::string& message,
                         const std::vector<std::string>& names, bool namesVariables,
                         std::map<std::string, std::string> causes = {});

  std::vector<std::string> names_;
  bool namesVariables_ = false;
  std::map<std::string, std::string> causes_;
};

}  // namespace varno
