/*
 * Puts off making the real transport until the references in its url can be filled, and forwards
 * to it from then on. The mutex guards the inner pointer and the two start flags, and is not held
 * while the inner transport is called. Sending needs a successful start() and is refused again
 * after close(), while the end reason can still be asked then.
 */
#include "QuorlMCP/Client/FilledURLTransport.hpp"

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"

namespace varno {

// Members are initialised in the order the header declares them, so url_ is ready when fillsURL_
// reads it. The parameter url has been moved from by then.
FilledURLTransport::FilledURLTransport(std::string serverName, std::string url,
                                       SecretLookup lookUpSecret, Make make)
    : serverName_(std::move(serverName)),
      url_(std::move(url)),
      lookUpSecret_(std::move(lookUpSecret)),
      make_(std::move(make)),
      filled_(std::make_shared<FilledValues>()),
      fillsURL_(ReferenceFilling::holdsReference(url_)) {
  // Nothing to fill in the url: the transport is known from the start.
  if (!fillsURL_) inner_ = make_(url_, filled_);
}

FilledURLTransport::~FilledURLTransport() { close(); }

std::shared_ptr<MCPTransport> FilledURLTransport::innerTransport() const {
  std::lock_guard lock(mutex_);
  return inner_;
}

std::shared_ptr<MCPTransport> FilledURLTransport::current() const {
  std::lock_guard lock(mutex_);
  return started_ ? inner_ : nullptr;
}

std::shared_ptr<MessageStream> FilledURLTransport::start() {
  std::shared_ptr<MCPTransport> inner;
  {
    std::lock_guard lock(mutex_);
    if (started_ || starting_) throw MCPError::connectionFailed("Transport already started");
    // Keeps a second start() out while this one fills and connects without the lock.
    starting_ = true;
    inner = inner_;
  }
  try {
    if (fillsURL_) {
      const std::string url =
          ReferenceFilling::fill(serverName_, true, {url_}, lookUpSecret_, *filled_).front();
      if (!isHTTPURL(url)) {
        // Shows url_ with its references as written, because the filled url may hold a secret.
        throw MCPError::connectionFailed("The url of " + serverName_ + " (" + url_ +
                                         ") is not an http or https URL once filled");
      }
      inner = make_(url, filled_);
    }
    std::shared_ptr<MessageStream> stream = inner->start();
    std::lock_guard lock(mutex_);
    starting_ = false;
    started_ = true;
    // Published only once the inner start has succeeded, so a failed start of a url with
    // references leaves no inner transport behind.
    inner_ = inner;
    return stream;
  } catch (...) {
    std::lock_guard lock(mutex_);
    starting_ = false;
    throw;
  }
}

void FilledURLTransport::send(const std::string& message) {
  // The local pointer keeps the transport alive during the send, and with the lock released
  // close() can run while a send blocks.
  const std::shared_ptr<MCPTransport> inner = current();
  if (!inner) throw MCPError::connectionFailed("Transport not started");
  inner->send(message);
}

bool FilledURLTransport::trySend(const std::string& message,
                                 std::function<void(std::exception_ptr)> onLateFailure) {
  const std::shared_ptr<MCPTransport> inner = current();
  if (!inner) throw MCPError::connectionFailed("Transport not started");
  return inner->trySend(message, std::move(onLateFailure));
}

void FilledURLTransport::close() {
  std::shared_ptr<MCPTransport> inner;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the inner close, so later sends are refused.
    started_ = false;
    inner = inner_;
  }
  // Kept after the close: why its peer went away is asked afterwards.
  if (inner) inner->close();
}

std::optional<std::string> FilledURLTransport::endReason() const {
  // Uses innerTransport() because current() gives null once closed.
  const std::shared_ptr<MCPTransport> inner = innerTransport();
  if (!inner) return std::nullopt;
  return inner->endReason();
}

std::optional<StatusRefusal> FilledURLTransport::endRefusal() const {
  const std::shared_ptr<MCPTransport> inner = innerTransport();
  return inner ? inner->endRefusal() : std::nullopt;
}

}  // namespace varno
