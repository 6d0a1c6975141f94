#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"

namespace varno {

// What a failure to start or harvest a server tells every session and the application: a
// missing vault secret or a refused credential is NEEDS_AUTH (naming the secrets and why the
// vault gave none), any other failure FAILED. nullopt for a failure that holds for the failing
// program alone (an environment variable it lacks may well be set where the agents run), and
// for a start refused as an agent's unapproved local server (UnapprovedServerError), which
// every listing words from the mark itself.
// `remote`: the server is reached over HTTP (it has a url), as isCredentialRefusal reads it.
std::optional<DiscoveryRecord> discoveryRecordFor(const std::exception& failure, bool remote);

// Whether the failure is the server's refusal of a credential. A remote server's by the status
// its transport saw (401, 403, a challenge to authenticate), never by words; a local server has
// no status, so by the words of its own refusal (the message of the JSON-RPC error it answered
// with, DiscoveryState::isAuthError), never by a text Varno wrote around what it said.
bool isCredentialRefusal(const std::exception& failure, bool remote);

// What to do about the vault secrets a server's start lacked, by why the vault gave none:
// "add A and B to the Vault" for secrets the vault does not hold (or for no known cause), and
// "Varno gave no C (denied in Varno)" for any other cause (the Vault switched off, a denial,
// Varno not running…), joined by "; ".
std::string missingSecretsAdvice(const std::vector<std::string>& names,
                                 const std::map<std::string, std::string>& causes);

}  // namespace varno
