#include "QuorlMCP/Client/TransportFactory.hpp"

#include <mutex>

#include "QuorlMCP/Client/FilledURLTransport.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/SSEClientTransport.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/ServerSecretContext.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"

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

std::shared_ptr<MCPTransport> TransportFactory::make(const ServerInfo& server,
                                                     std::set<std::string> withheldVariables) {
  return make(server, WithheldVariables::ForServer(std::move(withheldVariables)));
}

std::shared_ptr<MCPTransport> TransportFactory::make(const ServerInfo& server,
                                                     WithheldVariables::ForServer withheld) {
  if (startsProgram(server)) return makeChild(server, std::move(withheld));
  // Every secret is asked for with where it goes and what the entry is now, worked out when
  // the first one is asked for (a remote with no reference costs nothing of it), and each
  // secret once for this start, however often the url and headers name it.
  struct Context {
    std::once_flag made;
    VaultRequestContext context;
  };
  const auto context = std::make_shared<Context>();
  const ReferenceFilling::Lookup lookUpSecret =
      VaultSecretResolver::askingOncePerName([context, server](const std::string& name) {
        std::call_once(context->made, [&] { context->context = serverSecretContext(server); });
        return VaultSecretResolver::lookUp(name, context->context);
      });
  // Texts name the url as the store holds it, never as filled.
  const auto remote = [server, lookUpSecret](const std::string& url,
                                             std::shared_ptr<FilledValues> filled) {
    HTTPClientTransport::Options options;
    options.lookUpSecret = lookUpSecret;
    options.shownURL = server.url.value_or(url);
    options.filled = std::move(filled);
    if (server.speaksLegacySSE()) {
      return std::shared_ptr<MCPTransport>(
          std::make_shared<SSEClientTransport>(server.name, url, server.headers, options));
    }
    return std::shared_ptr<MCPTransport>(
        std::make_shared<HTTPClientTransport>(server.name, url, server.headers, options));
  };
  // Every remote, filled or not, so what it fills (its headers too) stays out of its texts.
  if (ReferenceFilling::holdsReference(*server.url) || urlScheme(*server.url)) {
    return std::make_shared<FilledURLTransport>(server.name, *server.url, lookUpSecret, remote);
  }
  // A url that does not read as one, with no command to run instead: its start names the url,
  // where a child with no command would fail as a program not found.
  return std::make_shared<UnreadableURLTransport>(server.name, *server.url);
}

bool TransportFactory::startsProgram(const ServerInfo& server) {
  if (!server.url || server.url->empty()) return true;
  if (ReferenceFilling::holdsReference(*server.url) || urlScheme(*server.url)) return false;
  return !server.command.empty();
}

std::shared_ptr<MCPTransport> TransportFactory::makeChild(const ServerInfo& server,
                                                          WithheldVariables::ForServer withheld) {
  // The child's program is named at its start, once its environment is known, and only when
  // its env refers to the vault; the definition's digest goes with it then.
  auto child =
      std::make_shared<StdioTransport>(server.name, server.command, server.args, server.env);
  child->digestWhenAsking([server] { return serverDefinitionDigest(server); });
  child->runIn(ServerFolder::chosenHere(server.cwd));
  child->withholdVariables(std::move(withheld));
  return child;
}

}  // namespace varno
