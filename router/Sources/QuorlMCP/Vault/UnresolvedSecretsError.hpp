#pragma once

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
  // `remote`: nothing was sent to the server, rather than it was not started.
  UnresolvedSecretsError(const std::string& serverName, std::vector<std::string> names,
                         bool remote);

  // The distinct names, sorted.
  const std::vector<std::string>& names() const { return names_; }

  // The distinct names, sorted and joined by ", ".
  static std::string joinedNames(std::vector<std::string> names);
  // "the following secret reference(s) could not be resolved (consent denied, secret absent, or
  // Varno not running): <names>", the names as joinedNames gives them.
  static std::string reasonText(const std::vector<std::string>& names);

 private:
  std::vector<std::string> names_;
};

}  // namespace varno
