#include "QuorlMCP/Client/TransportFactory.hpp"

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"

namespace varno {
namespace {

// A remote entry whose url does not read as one (a blank in it, no scheme, a reference nothing
// filled): connecting fails naming the url, and nothing is sent anywhere.
class UnreadableURLTransport final : public MCPTransport {
 public:
  UnreadableURLTransport(const std::string& serverName, const std::string& url)
      : failure_(serverName + "'s url could not be read (" + url + ")" +
                 (url.find("${") != std::string::npos ? "; a reference in it was not filled" : "") +
                 "; nothing was sent") {}

  std::shared_ptr<MessageStream> start() override { throw MCPError::connectionFailed(failure_); }
  void send(const std::string&) override { throw MCPError::connectionFailed(failure_); }
  void close() override {}
  bool isRemote() const override { return true; }

 private:
  const std::string failure_;
};

}  // namespace

std::shared_ptr<MCPTransport> TransportFactory::make(const ServerInfo& server) {
  // A url that does not read as one still makes the entry remote when there is no command to
  // run instead: its start then names the url, where a child with no command would fail as a
  // program not found.
  if (server.url && !server.url->empty() && (urlScheme(*server.url) || server.command.empty())) {
    if (!urlScheme(*server.url)) {
      return std::make_shared<UnreadableURLTransport>(server.name, *server.url);
    }
    if (server.speaksLegacySSE()) {
      return std::make_shared<SSEClientTransport>(server.name, *server.url, server.headers);
    }
    return std::make_shared<HTTPClientTransport>(server.name, *server.url, server.headers);
  }
  return std::make_shared<StdioTransport>(server.name, server.command, server.args, server.env);
}

}  // namespace varno
