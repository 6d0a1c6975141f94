#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

std::vector<std::string> distinctSorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string messageFor(const std::string& serverName, const std::vector<std::string>& names,
                       bool remote) {
  return "Server \"" + serverName + "\" aborted: " + UnresolvedSecretsError::reasonText(names) +
         (remote ? ". Nothing was sent to the server." : ". The server was NOT started.");
}

}  // namespace

UnresolvedSecretsError::UnresolvedSecretsError(const std::string& serverName,
                                               std::vector<std::string> names, bool remote)
    : std::runtime_error(messageFor(serverName, names, remote)),
      names_(distinctSorted(std::move(names))) {}

std::string UnresolvedSecretsError::joinedNames(std::vector<std::string> names) {
  return joinNonEmpty(distinctSorted(std::move(names)), ", ");
}

std::string UnresolvedSecretsError::reasonText(const std::vector<std::string>& names) {
  return "the following secret reference(s) could not be resolved (consent denied, secret "
         "absent, or Varno not running): " +
         joinedNames(names);
}

}  // namespace varno
