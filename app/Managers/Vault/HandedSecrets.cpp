#include "Managers/Vault/HandedSecrets.hpp"

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

HandOverSecrets handOverTo(VaultBrokerController* broker, std::filesystem::path agentRoot) {
  return [broker, agentRoot = std::move(agentRoot)](const std::string& server,
                                                    const std::vector<std::string>& secretNames) {
    if (!broker || secretNames.empty()) return;
    std::vector<ServerInfo> servers;
    try {
      servers = StoreManager(agentRoot).listServers();
    } catch (const std::exception& error) {
      // Not fatal: the harvest then asks, as for any server.
      appLog("Vault: couldn't read the store for " + server + ": " + error.what());
      return;
    }
    for (const ServerInfo& info : servers) {
      if (info.name != server) continue;
      const std::string digest = serverDefinitionDigest(info);
      for (const std::string& name : secretNames) {
        broker->grantForEntry(server, name, digest, GrantMode::duration(handedSecretSeconds));
      }
      return;
    }
  };
}

}  // namespace varno
