#include "Managers/Vault/HandedSecrets.hpp"

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

SecretRequest routerRequestFor(const ServerInfo& definition, const std::string& secretName) {
  const VaultRequestContext context = serverSecretContext(definition);
  SecretRequest request(secretName, context.server);
  request.cwd = context.cwd;
  request.destinationKind = context.destinationKind;
  request.destination = context.destination;
  request.arguments = context.arguments;
  request.proxy = context.proxy;
  request.digest = context.digest;
  request.environment = context.environment;
  request.interpreter = context.interpreter;
  request.folderFiles = context.folderFiles;
  request.code = context.code;
  request.agentFolder = context.agentFolder;
  request.agentCode = context.agentCode;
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
