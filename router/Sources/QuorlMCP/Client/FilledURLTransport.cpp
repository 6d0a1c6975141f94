#include "QuorlMCP/Client/FilledURLTransport.hpp"

#include <set>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"

namespace varno {

FilledURLTransport::FilledURLTransport(std::string serverName, std::string url,
                                       SecretLookup lookUpSecret, Make make)
    : serverName_(std::move(serverName)),
      url_(std::move(url)),
      lookUpSecret_(std::move(lookUpSecret)),
      make_(std::move(make)) {}

FilledURLTransport::~FilledURLTransport() { close(); }

std::shared_ptr<MCPTransport> FilledURLTransport::current() const {
  std::lock_guard lock(mutex_);
  return inner_;
}

std::shared_ptr<MessageStream> FilledURLTransport::start() {
  if (current()) throw MCPError::connectionFailed("Transport already started");
  std::set<std::string> secrets;
  const std::string url =
      ReferenceFilling::fill(serverName_, true, {url_}, lookUpSecret_, secrets).front();
  if (!isHTTPURL(url)) {
    throw MCPError::connectionFailed("The url of " + serverName_ + " (" + url_ +
                                     ") is not an http or https URL once filled");
  }
  std::shared_ptr<MCPTransport> inner = make_(url);
  {
    std::lock_guard lock(mutex_);
    if (inner_) throw MCPError::connectionFailed("Transport already started");
    inner_ = inner;
  }
  return inner->start();
}

void FilledURLTransport::send(const std::string& message) {
  const std::shared_ptr<MCPTransport> inner = current();
  if (!inner) throw MCPError::connectionFailed("Transport not started");
  inner->send(message);
}

void FilledURLTransport::close() {
  std::shared_ptr<MCPTransport> inner;
  {
    std::lock_guard lock(mutex_);
    inner = std::move(inner_);
  }
  if (inner) inner->close();
}

std::optional<std::string> FilledURLTransport::endReason() const {
  const std::shared_ptr<MCPTransport> inner = current();
  return inner ? inner->endReason() : std::nullopt;
}

}  // namespace varno
