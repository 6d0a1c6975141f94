#include "QuorlMCP/Vault/ServerSecretContext.hpp"

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {

VaultRequestContext serverSecretContext(const ServerInfo& server) {
  VaultRequestContext context;
  context.server = server.name;
  if (server.url && !server.url->empty()) {
    // The origin the url names once the router's variables are in it (a port, say); a vault
    // reference there stays as written, so no secret is ever part of the destination.
    context.destination =
        urlOrigin(EnvironmentReference::resolve(*server.url)).value_or(*server.url);
  } else {
    std::string where = server.command;
    for (const std::string& argument : server.args) where += " " + argument;
    context.destination = std::move(where);
  }
  context.digest = serverDefinitionDigest(server);
  return context;
}

}  // namespace varno
