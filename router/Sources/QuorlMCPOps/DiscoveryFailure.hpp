#pragma once

#include <exception>
#include <optional>

#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"

namespace varno {

// What a failure to start or harvest a server tells every session and the application: a
// missing vault secret or a refused credential is NEEDS_AUTH (naming the secrets), any other
// failure FAILED. nullopt for a failure that holds for the failing program alone: an environment
// variable it lacks may well be set where the agents run.
std::optional<DiscoveryRecord> discoveryRecordFor(const std::exception& failure);

// Whether the failure is a remote server's refusal of a credential, by the status its transport
// saw (401, 403, a challenge to authenticate); never judged from the failure's words.
bool isCredentialRefusal(const std::exception& failure);

}  // namespace varno
