#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varno {

class VaultBrokerController;

// A step in which the user handed Varno secrets for one server (typed into the add-server form,
// moved from a client's file into the vault at onboarding) tells it here, before Varno's own
// harvest of that server starts: the harvest must not ask the user for what they handed over a
// moment ago. Call it on the broker's thread, after the server is in the store.
using HandOverSecrets =
    std::function<void(const std::string& server, const std::vector<std::string>& secretNames)>;

// How long such an approval lasts: the harvest, and a first use right after it.
inline constexpr std::int64_t handedSecretSeconds = 15 * 60;

// Remembers each secret as approved for `server` in `broker` for handedSecretSeconds, bound to
// the server's definition as the store at `agentRoot` holds it now (so an agent's change of the
// entry meanwhile asks again). Without a broker, or for a server the store lacks, nothing.
HandOverSecrets handOverTo(VaultBrokerController* broker, std::filesystem::path agentRoot);

}  // namespace varno
