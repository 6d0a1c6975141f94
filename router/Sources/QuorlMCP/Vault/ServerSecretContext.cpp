#include "QuorlMCP/Vault/ServerSecretContext.hpp"

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"

namespace varno {

VaultRequestContext serverSecretContext(const ServerInfo& server) {
  VaultRequestContext context;
  context.server = server.name;
  if (server.url && !server.url->empty()) {
    context.destination = urlOrigin(*server.url).value_or(*server.url);
  } else {
    std::string where = server.command;
    for (const std::string& argument : server.args) where += " " + argument;
    context.destination = std::move(where);
  }
  context.digest = serverDefinitionDigest(server);
  return context;
}

}  // namespace varno
