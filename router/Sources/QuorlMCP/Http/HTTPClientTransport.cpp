/*
 * Sends each message as its own POST and feeds the replies into the one stream that start()
 * opened. send() builds an HTTPExchange from the session's state, gives it to the transfer loop
 * and blocks until the response head is settled, while the body goes on being read on the loop's
 * thread. mutex_ guards the session state and is also taken by the exchange's callbacks on that
 * thread, so it must not be held while waiting for a head or joining the thread. generation_ tells
 * work begun before a close() from the session that follows.
 */
#include "QuorlMCP/Http/HTTPClientTransport.hpp"

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/ConfiguredHeaders.hpp"
#include "QuorlMCP/Http/CurlShare.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPExchange.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

namespace varno {

HTTPClientTransport::HTTPClientTransport(std::string serverName, std::string endpoint,
                                         std::map<std::string, std::string> headers,
                                         Options options)
    : serverName_(std::move(serverName)),
      endpoint_(std::move(endpoint)),
      shownURL_(!options.shownURL.empty() ? std::move(options.shownURL) : endpoint_),
      filled_(options.filled ? std::move(options.filled) : std::make_shared<FilledValues>()),
      rawHeaders_(std::move(headers)),
      limits_(options.limits),
      lookUpSecret_(options.lookUpSecret
                        ? std::move(options.lookUpSecret)
                        : SecretLookup([server = serverName_](const std::string& name) {
                            return VaultSecretResolver::lookUp(name, server);
                          })),
      share_(std::make_shared<CurlShare>()),
      endpointIsHTTP_(isHTTPURL(endpoint_)) {}

HTTPClientTransport::~HTTPClientTransport() { close(); }

std::shared_ptr<MessageStream> HTTPClientTransport::start() {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (started_) throw MCPError::connectionFailed("Transport already started");
    started_ = true;
    // Remembered so that the steps after the unlocked wait can tell whether close() ran meanwhile.
    generation = ++generation_;
  }
  // Resolving may wait on the vault broker (and the user) for a long time: no lock held.
  std::vector<ConfiguredHeaders::Header> resolved;
  try {
    resolved = ConfiguredHeaders::resolve(serverName_, rawHeaders_, lookUpSecret_, *filled_);
  } catch (const UnresolvedSecretsError&) {
    // Not started: a later start() asks again, and send() refuses until then.
    std::lock_guard lock(mutex_);
    // After a close(), started_ may already belong to a newer start(), so it is reset only if the
    // generation still matches.
    if (generation == generation_) started_ = false;
    throw;
  }

  auto stream = std::make_shared<MessageStream>(HTTPExchange::kMaxQueuedBytes);
  std::lock_guard lock(mutex_);
  // The caller gets a stream that has already ended, and nothing of this start is stored.
  if (generation != generation_) {
    // Closed while the headers were being resolved.
    stream->finish();
    return stream;
  }
  resolvedHeaders_ = std::move(resolved);
  stream_ = stream;
  endReason_.reset();
  return stream;
}

std::optional<std::string> HTTPClientTransport::endReason() const {
  std::lock_guard lock(mutex_);
  return endReason_;
}

// The caller must hold mutex_, as this reads sessionId_ and resolvedHeaders_.
std::vector<std::string> HTTPClientTransport::headerLinesLocked() const {
  std::vector<ConfiguredHeaders::Header> own = {
      {"Content-Type", "application/json"},
      {"Accept", "application/json, text/event-stream"},
  };
  if (sessionId_) own.emplace_back("Mcp-Session-Id", *sessionId_);
  return ConfiguredHeaders::requestLines(serverName_, std::move(own), resolvedHeaders_);
}

void HTTPClientTransport::send(const std::string& message) {
  std::shared_ptr<HTTPExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || !stream_) throw MCPError::connectionFailed("Transport not started");
    HTTPExchange::Setup setup;
    setup.headerLines = headerLinesLocked();
    if (!endpointIsHTTP_) {
      throw MCPError::connectionFailed("Non-HTTP response from " + shownURL_);
    }
    setup.serverName = serverName_;
    setup.endpoint = endpoint_;
    setup.shownEndpoint = shownURL_;
    setup.filled = filled_;
    setup.body = message;
    setup.requestId = requestIdOf(message);
    setup.limits = limits_;
    setup.share = share_;
    setup.stream = stream_;
    // Runs on the loop's thread before the head is settled, so by the time send() returns the id
    // is stored and the next POST carries it. Capturing this is sound because the destructor's
    // close() joins that thread first.
    setup.sessionStarted = [this](const std::string& sessionId) {
      std::lock_guard lock(mutex_);
      sessionId_ = sessionId;
    };
    // The generation is captured by value: a reply of a closed session that breaks off late cannot
    // set the end reason of a newer one.
    setup.streamBroken = [this, generation = generation_](const std::string& reason) {
      std::lock_guard lock(mutex_);
      if (generation == generation_) endReason_ = reason;
    };
    exchange = std::make_shared<HTTPExchange>(std::move(setup));
    // Created on the first send and again after a close(), which moves the old loop out.
    if (!loop_) loop_ = std::make_unique<CurlTransferLoop>();
    loop_->add(exchange);
  }

  // Waits without mutex_; holding it would deadlock with sessionStarted, which needs it before the
  // head can settle. Rethrows the failure if no head came.
  const HTTPExchange::Head head = exchange->waitForHead();
  // A 202 passes, while a 404 or a redirect status that was not followed throws.
  if (head.status < 200 || head.status > 299) {
    throw MCPError::refusedWithStatus(
        {head.status, head.challenged},
        "HTTP " + std::to_string(head.status) + " from " + serverName_ + " (" + shownURL_ + ")");
  }
}

void HTTPClientTransport::close() {
  // Held until the thread is joined, so a second close() also returns only once it is gone.
  std::lock_guard closing(closeMutex_);
  std::shared_ptr<MessageStream> stream;
  std::unique_ptr<CurlTransferLoop> loop;
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    // Makes a start() still resolving its headers, and late streamBroken calls, count as outdated.
    ++generation_;
    stream = std::move(stream_);
    loop = std::move(loop_);
  }
  // The stream first, so a body still being read yields nothing more.
  if (stream) stream->finish();
  // Joined after mutex_ is released, since a callback on the loop's thread may be waiting for it.
  if (loop) loop->stop();
}

std::optional<std::string> HTTPClientTransport::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

}  // namespace varno
