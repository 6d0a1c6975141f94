/*
 * Builds the exception raised when a server's references have no value, along with the wording of
 * its message. The public constructor and both factories first compose a reason, put the server's
 * name and the outcome for a local or remote server around it, and end in the one private
 * constructor. That constructor keeps the names sorted and without repeats. The reason texts are
 * static, so the same words can be had without making an exception.
 */
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/TextJoin.hpp"

namespace varno {
namespace {

// Sorting comes first because std::unique drops only neighbouring repeats: {"B", "A", "B"} becomes
// {"A", "B", "B"}, then {"A", "B"}.
std::vector<std::string> distinctSorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string messageFor(const std::string& serverName, const std::string& reason, bool remote) {
  return "Server \"" + serverName + "\" aborted: " + reason +
         (remote ? ". Nothing was sent to the server." : ". The server was NOT started.");
}

}  // namespace

// `names` is passed on twice, to the text and to the stored list, so it is not moved: arguments
// have no fixed order of evaluation, and a move could leave the text without names.
UnresolvedSecretsError::UnresolvedSecretsError(const std::string& serverName,
                                               std::vector<std::string> names, bool remote,
                                               const std::map<std::string, std::string>& causes)
    : UnresolvedSecretsError(Composed{}, messageFor(serverName, reasonText(names, causes), remote),
                             names, false, causes) {}

UnresolvedSecretsError::UnresolvedSecretsError(Composed, const std::string& message,
                                               const std::vector<std::string>& names,
                                               bool namesVariables,
                                               std::map<std::string, std::string> causes)
    : std::runtime_error(message),
      names_(distinctSorted(names)),
      namesVariables_(namesVariables),
      causes_(std::move(causes)) {}

UnresolvedSecretsError UnresolvedSecretsError::unsetVariables(const std::string& serverName,
                                                              std::vector<std::string> variables,
                                                              bool remote) {
  return UnresolvedSecretsError(
      Composed{}, messageFor(serverName, unsetVariablesText(variables), remote), variables, true);
}

UnresolvedSecretsError UnresolvedSecretsError::undecided(const std::string& serverName,
                                                         const std::string& name,
                                                         const std::string& reason, bool remote) {
  // The same reason goes into the message and into causes(), so a caller can read it by name
  // without parsing what().
  return UnresolvedSecretsError(Composed{},
                                messageFor(serverName, undecidedText(name, reason), remote), {name},
                                false, {{name, reason}});
}

std::string UnresolvedSecretsError::undecidedText(const std::string& name,
                                                  const std::string& reason) {
  return "the secret reference " + name + " could not be resolved: " + reason;
}

std::string UnresolvedSecretsError::unsetVariablesText(const std::vector<std::string>& variables) {
  // Repeats go before the count, so one variable referenced twice still gets the singular
  // sentence.
  const std::vector<std::string> distinct = distinctSorted(variables);
  if (distinct.size() == 1) {
    return "the environment variable " + distinct.front() + " is not set for the router";
  }
  return "the environment variables " + joinedNames(distinct) + " are not set for the router";
}

std::string UnresolvedSecretsError::joinedNames(std::vector<std::string> names) {
  return joinNonEmpty(distinctSorted(std::move(names)), ", ");
}

std::string UnresolvedSecretsError::reasonText(const std::vector<std::string>& names,
                                               const std::map<std::string, std::string>& causes) {
  // One known cause is enough to choose this form. Names {"B", "A", "B"} with a cause for A alone
  // end in "A (denied in Varno), B"; a cause whose name is not in `names` is left out of the text.
  if (!causes.empty()) {
    std::string text = "the following secret reference(s) could not be resolved: ";
    bool first = true;
    for (const std::string& name : distinctSorted(names)) {
      text += (first ? "" : ", ") + name;
      first = false;
      if (const auto cause = causes.find(name); cause != causes.end()) {
        text += " (" + cause->second + ")";
      }
    }
    return text;
  }
  return "the following secret reference(s) could not be resolved (consent denied, secret "
         "absent, or Varno not running): " +
         joinedNames(names);
}

}  // namespace varno
