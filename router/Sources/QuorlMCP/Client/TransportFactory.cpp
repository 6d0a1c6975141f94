#include "QuorlMCP/Client/TransportFactory.hpp"

#include "QuorlMCP/Client/FilledURLTransport.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

namespace varno {

std::shared_ptr<MCPTransport> TransportFactory::make(const ServerInfo& server) {
  // Every secret is asked for with where it goes and what the entry is now.
  const VaultRequestContext context = serverSecretContext(server);
  const ReferenceFilling::Lookup lookUpSecret = [context](const std::string& name) {
    return VaultSecretResolver::lookUp(name, context);
  };
  const auto remote = [server, lookUpSecret](const std::string& url) {
    HTTPClientTransport::Options options;
    options.lookUpSecret = lookUpSecret;
    if (server.speaksLegacySSE()) {
      return std::shared_ptr<MCPTransport>(
          std::make_shared<SSEClientTransport>(server.name, url, server.headers, options));
    }
    return std::shared_ptr<MCPTransport>(
        std::make_shared<HTTPClientTransport>(server.name, url, server.headers, options));
  };
  if (server.url && !server.url->empty()) {
    if (ReferenceFilling::holdsReference(*server.url)) {
      return std::make_shared<FilledURLTransport>(server.name, *server.url, lookUpSecret, remote);
    }
    if (urlScheme(*server.url)) return remote(*server.url);
  }
  return std::make_shared<StdioTransport>(server.name, server.command, server.args, server.env,
                                          lookUpSecret);
}

}  // namespace varno
