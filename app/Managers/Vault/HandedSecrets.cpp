#include "Managers/Vault/HandedSecrets.hpp"

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

SecretRequest routerRequestFor(const ServerInfo& definition, const std::string& secretName) {
  // Made as the router makes its request, part by part, so that the grant's key is the one the
  // router's request will have.
  SecretRequest request(secretName);
  for (auto& [key, value] : requestParts(serverSecretContext(definition))) {
    for (const SecretRequest::OptionalPart& part : SecretRequest::optionalParts()) {
      if (part.key == key) request.*part.member = std::move(value);
    }
  }
  return request;
}

HandOverSecrets handOverTo(VaultBrokerController* broker) {
  return [broker](const ServerInfo& written, const std::vector<std::string>& secretNames) {
    if (!broker) return;
    for (const std::string& name : secretNames) {
      broker->grantFor(routerRequestFor(written, name), GrantMode::duration(handedSecretSeconds));
    }
  };
}

void handOverStored(const HandOverSecrets& handOver, const StoreManager& store,
                    const std::string& server, const std::vector<std::string>& secretNames) {
  if (!handOver || secretNames.empty()) return;
  std::vector<ServerInfo> servers;
  try {
    servers = store.listServers();
  } catch (const std::exception& error) {
    // Not fatal: the harvest then asks, as for any server.
    appLog("Vault: couldn't read the store for " + server + ": " + error.what());
    return;
  }
  for (const ServerInfo& info : servers) {
    if (info.name == server) return handOver(info, secretNames);
  }
}

}  // namespace varno
