#include "QuorlMCP/Client/TransportFactory.hpp"

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"

namespace varno {

std::shared_ptr<MCPTransport> TransportFactory::make(const ServerInfo& server) {
  if (server.url && !server.url->empty() && urlScheme(*server.url)) {
    if (server.speaksLegacySSE()) {
      return std::make_shared<SSEClientTransport>(server.name, *server.url, server.headers);
    }
    return std::make_shared<HTTPClientTransport>(server.name, *server.url, server.headers);
  }
  return std::make_shared<StdioTransport>(server.name, server.command, server.args, server.env);
}

}  // namespace varno
