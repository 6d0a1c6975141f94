#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "VaultBroker/SecretRequest.hpp"

namespace varno {

class StoreManager;
class VaultBrokerController;

// A step in which the user handed Varno secrets for one server (typed into the add-server form,
// moved from a client's file into the vault at onboarding) tells it here, with the definition it
// wrote (under the name it was stored under), before Varno's own harvest of that server asks:
// the harvest must not ask the user for what they handed over a moment ago. Call it on the
// broker's thread, after the server is in the store.
using HandOverSecrets =
    std::function<void(const ServerInfo& written, const std::vector<std::string>& secretNames)>;

// How long such an approval lasts: the harvest, and a first use right after it.
inline constexpr std::int64_t handedSecretSeconds = 15 * 60;

// The request this program's own router library makes for `secretName` of `definition`: the
// server, the definition's digest and where the value goes, as the harvest will name them.
SecretRequest routerRequestFor(const ServerInfo& definition, const std::string& secretName);

// Remembers each secret as approved for handedSecretSeconds, bound to the definition written
// (its digest) and to where the router sends the value (routerRequestFor): another writer's
// change of the entry meanwhile, or the same entry sending elsewhere, asks again. Without a
// broker, nothing.
HandOverSecrets handOverTo(VaultBrokerController* broker);

// For a step that knows only the server's name (onboarding's import): hands over for the
// definition `store` holds now; nothing for a server the store lacks.
void handOverStored(const HandOverSecrets& handOver, const StoreManager& store,
                    const std::string& server, const std::vector<std::string>& secretNames);

}  // namespace varno
