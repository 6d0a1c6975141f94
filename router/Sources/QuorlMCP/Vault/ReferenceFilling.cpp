#include "QuorlMCP/Vault/ReferenceFilling.hpp"

#include <cstdlib>

#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCP/Vault/VaultRefusals.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno::ReferenceFilling {
namespace {

std::optional<std::string> processVariable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The environment's side of a filling: the variable's value, its default when it is unset or
// empty, else none (and the name goes to `unset`). A value taken from the environment goes to
// `taken`; a default is the entry's own text and does not, and neither does the value of a
// variable every program needs (HOME, PATH, the locale, …): the session's own settings, no
// secret, which hiding would only garble (a server's "cannot open /home/you/…" naming its own
// folder).
std::function<std::optional<std::string>(const EnvironmentReference::Parts&)> environmentSide(
    const Lookup& environment, std::vector<std::string>& unset, std::set<std::string>* taken) {
  return [&environment, &unset, taken](const EnvironmentReference::Parts& found) {
    std::optional<std::string> value = environment(found.name);
    if (found.fallback && (!value || value->empty())) return found.fallback;
    if (!value) {
      unset.push_back(found.name);
    } else if (taken && !value->empty() && !WithheldVariables::belongsToEveryProgram(found.name)) {
      taken->insert(*value);
    }
    return value;
  };
}

std::vector<std::string> fillTexts(const std::string& serverName, bool remote,
                                   const std::vector<std::string>& texts, const Lookup& vault,
                                   std::set<std::string>& secrets, const Lookup& environment) {
  const Lookup& variables = environment ? environment : Lookup(processVariable);
  std::vector<std::string> unset;
  for (const std::string& text : texts) {
    EnvironmentReference::fill(
        text, {.environment = environmentSide(variables, unset, nullptr), .vault = {}});
  }
  if (!unset.empty()) {
    throw UnresolvedSecretsError::unsetVariables(serverName, std::move(unset), remote);
  }

  std::vector<std::string> unresolved;
  const VaultRefusals refusals;
  const Lookup trackedVault =
      vault ? VaultSecretResolver::tracking(vault, secrets, unresolved) : Lookup();
  std::vector<std::string> filled;
  filled.reserve(texts.size());
  try {
    for (const std::string& text : texts) {
      filled.push_back(EnvironmentReference::fill(
          text,
          {.environment = environmentSide(variables, unset, &secrets), .vault = trackedVault}));
    }
  } catch (const VaultBrokerFailure& failure) {
    // Nobody could be asked: the rest would fail the same way, and the agent learns why.
    throw UnresolvedSecretsError::undecided(serverName, failure.secretName(), failure.what(),
                                            remote);
  }
  // A variable that went away between the two passes leaves its reference's text: refused too.
  if (!unset.empty()) {
    throw UnresolvedSecretsError::unsetVariables(serverName, std::move(unset), remote);
  }
  // A server given a reference's text instead of its secret would fail in its own way and look
  // like success: it is not used at all.
  if (!unresolved.empty()) {
    throw UnresolvedSecretsError(serverName, std::move(unresolved), remote, refusals.causes());
  }
  return filled;
}

}  // namespace

std::vector<std::string> fill(const std::string& serverName, bool remote,
                              const std::vector<std::string>& texts, const Lookup& vault,
                              FilledValues& hidden, const Lookup& environment) {
  // Kept for hiding even when the filling fails: a value already taken may have gone out with
  // an earlier text, and what a server is told never depends on which reference failed.
  std::set<std::string> taken;
  try {
    std::vector<std::string> filled =
        fillTexts(serverName, remote, texts, vault, taken, environment);
    hidden.add(taken);
    return filled;
  } catch (...) {
    hidden.add(taken);
    throw;
  }
}

bool holdsReference(const std::string& text) {
  bool holds = false;
  EnvironmentReference::fill(text, {.environment =
                                        [&holds](const EnvironmentReference::Parts&) {
                                          holds = true;
                                          return std::nullopt;
                                        },
                                    .vault =
                                        [&holds](const std::string&) {
                                          holds = true;
                                          return std::nullopt;
                                        }});
  return holds;
}

}  // namespace varno::ReferenceFilling
