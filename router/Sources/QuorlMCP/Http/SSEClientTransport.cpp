#include "QuorlMCP/Http/SSEClientTransport.hpp"

#include <chrono>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/ConfiguredHeaders.hpp"
#include "QuorlMCP/Http/CurlShare.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPExchange.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

namespace varno {

SSEClientTransport::SSEClientTransport(std::string serverName, std::string streamURL,
                                       std::map<std::string, std::string> headers, Options options)
    : serverName_(std::move(serverName)),
      streamURL_(std::move(streamURL)),
      shownURL_(!options.shownURL.empty() ? std::move(options.shownURL) : streamURL_),
      filled_(options.filled ? std::move(options.filled) : std::make_shared<FilledValues>()),
      rawHeaders_(std::move(headers)),
      limits_(options.limits),
      lookUpSecret_(options.lookUpSecret ? std::move(options.lookUpSecret)
                                         : HTTPClientTransport::SecretLookup(
                                               [server = serverName_](const std::string& name) {
                                                 return VaultSecretResolver::lookUp(name, server);
                                               })),
      share_(std::make_shared<CurlShare>()),
      streamIsHTTP_(isHTTPURL(streamURL_)) {}

SSEClientTransport::~SSEClientTransport() { close(); }

std::shared_ptr<MessageStream> SSEClientTransport::start() {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (started_) throw MCPError::connectionFailed("Transport already started");
    started_ = true;
    generation = ++generation_;
  }
  // Resolving may wait on the vault broker (and the user) for a long time: no lock held.
  std::vector<ConfiguredHeaders::Header> resolved;
  try {
    resolved = ConfiguredHeaders::resolve(serverName_, rawHeaders_, lookUpSecret_, *filled_);
  } catch (const UnresolvedSecretsError&) {
    // Not started: nothing is opened, a later start() asks again, and send() refuses until then.
    std::lock_guard lock(mutex_);
    if (generation == generation_) started_ = false;
    throw;
  }

  auto stream = std::make_shared<MessageStream>(HTTPExchange::kMaxQueuedBytes);
  std::lock_guard lock(mutex_);
  if (generation != generation_) {
    // Closed while the headers were being resolved.
    stream->finish();
    return stream;
  }
  resolvedHeaders_ = std::move(resolved);
  stream_ = stream;
  endpoint_.reset();
  failure_ = nullptr;
  streamOver_ = false;
  endReason_.reset();
  endRefusal_.reset();
  try {
    if (!streamIsHTTP_) throw MCPError::connectionFailed("Non-HTTP response from " + shownURL_);
    HTTPExchange::Setup setup;
    setup.kind = HTTPExchange::Kind::eventStream;
    setup.serverName = serverName_;
    setup.endpoint = streamURL_;
    setup.shownEndpoint = shownURL_;
    setup.filled = filled_;
    setup.headerLines = ConfiguredHeaders::requestLines(
        serverName_, {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}},
        resolvedHeaders_);
    setup.limits = limits_;
    setup.share = share_;
    setup.stream = stream;
    setup.endpointNamed = [this, generation](const std::string& text) {
      endpointNamed(generation, text);
    };
    setup.streamEnded = [this, generation] { streamEnded(generation); };
    setup.streamBroken = [this, generation](const std::string& reason) {
      streamBroken(generation, reason);
    };
    eventStream_ = std::make_shared<HTTPExchange>(std::move(setup));
    if (!loop_) loop_ = std::make_unique<CurlTransferLoop>();
    loop_->add(eventStream_);
  } catch (const std::exception&) {
    // Told to the first send(), as the streamable transport tells such failures.
    failure_ = std::current_exception();
  }
  return stream;
}

void SSEClientTransport::endpointNamed(std::uint64_t generation, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || endpoint_ || failure_) return;
    const std::optional<std::string> url = resolvedURL(streamURL_, text);
    const std::optional<std::string> origin = url ? urlOrigin(*url) : std::nullopt;
    if (!origin) {
      failure_ = std::make_exception_ptr(MCPError::connectionFailed(
          serverName_ +
          " named a message endpoint that could not be read; nothing was sent to it"));
    } else if (origin != urlOrigin(streamURL_)) {
      // The posts carry the configured headers, secrets among them: they stay on the origin the
      // user configured.
      failure_ = std::make_exception_ptr(
          MCPError::connectionFailed(serverName_ + " named a message endpoint on another origin (" +
                                     *origin + "); nothing was sent to it"));
    } else {
      endpoint_ = *url;
    }
  }
  endpointChanged_.notify_all();
}

void SSEClientTransport::streamBroken(std::uint64_t generation, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) endReason_ = reason;
}

void SSEClientTransport::streamEnded(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    streamOver_ = true;
    if (!endReason_) {
      endReason_ = streamEndTextLocked();
      const std::optional<HTTPExchange::Head> head =
          eventStream_ ? eventStream_->settledHead() : std::nullopt;
      if (head && (head->status < 200 || head->status > 299)) {
        endRefusal_ = StatusRefusal{head->status, head->challenged};
      }
    }
  }
  endpointChanged_.notify_all();
}

std::string SSEClientTransport::streamEndTextLocked() const {
  // The stream's head tells a refusal (an expired key: 401) from a stream that was never one.
  if (const std::optional<HTTPExchange::Head> head =
          eventStream_ ? eventStream_->settledHead() : std::nullopt) {
    if (head->status < 200 || head->status > 299) return statusText(head->status);
    if (!head->isEventStream) return notAnEventStreamText();
  }
  if (!endpoint_) return closedBeforeEndpointText();
  // A restart, or a proxy that cuts long-lived requests: every answer still due is lost.
  return serverName_ + " closed its event stream (" + shownURL_ + ")";
}

std::string SSEClientTransport::statusText(long status) const {
  return "HTTP " + std::to_string(status) + " from " + serverName_ + " (" + shownURL_ + ")";
}

MCPError SSEClientTransport::statusError(StatusRefusal refusal) const {
  return MCPError::refusedWithStatus(refusal, statusText(refusal.status));
}

MCPError SSEClientTransport::endErrorLocked(const std::string& reason) const {
  if (endRefusal_) return MCPError::refusedWithStatus(*endRefusal_, reason);
  return MCPError::connectionFailed(reason);
}

std::optional<StatusRefusal> SSEClientTransport::endRefusal() const {
  std::lock_guard lock(mutex_);
  return endRefusal_;
}

std::string SSEClientTransport::notAnEventStreamText() const {
  return serverName_ + " did not answer with an event stream (" + shownURL_ + ")";
}

std::string SSEClientTransport::closedBeforeEndpointText() const {
  return serverName_ + " closed its event stream before naming where to send messages (" +
         shownURL_ + ")";
}

std::optional<std::string> SSEClientTransport::endReason() const {
  std::lock_guard lock(mutex_);
  return endReason_;
}

std::string SSEClientTransport::waitForEndpoint(std::unique_lock<std::mutex>& lock,
                                                std::uint64_t generation) {
  const auto until = std::chrono::steady_clock::now() + limits_.request;
  endpointChanged_.wait_until(lock, until, [&] {
    return generation != generation_ || endpoint_ || failure_ || streamOver_;
  });
  if (generation != generation_) throw HTTPRequestError::cancelled();
  if (failure_) std::rethrow_exception(failure_);
  // Once the stream is over no answer can come back, so nothing is posted any more.
  if (streamOver_ && endpoint_ && endReason_) throw endErrorLocked(*endReason_);
  if (endpoint_) return *endpoint_;
  if (streamOver_) throw endErrorLocked(endReason_.value_or(closedBeforeEndpointText()));
  throw HTTPRequestError::timedOut();
}

void SSEClientTransport::send(const std::string& message) {
  std::shared_ptr<HTTPExchange> eventStream;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || !stream_) throw MCPError::connectionFailed("Transport not started");
    if (failure_) std::rethrow_exception(failure_);
    eventStream = eventStream_;
    generation = generation_;
  }
  // The stream's head first: its status tells whether the server speaks this exchange at all.
  const HTTPExchange::Head streamHead = eventStream->waitForHead();
  if (streamHead.status < 200 || streamHead.status > 299)
    throw statusError({streamHead.status, streamHead.challenged});
  if (!streamHead.isEventStream) throw MCPError::connectionFailed(notAnEventStreamText());

  std::shared_ptr<HTTPExchange> post;
  std::string endpoint;
  const std::optional<JSONRPCID> requestId = requestIdOf(message);
  {
    std::unique_lock lock(mutex_);
    endpoint = waitForEndpoint(lock, generation);  // throws once the transport was closed
    HTTPExchange::Setup setup;
    setup.kind = HTTPExchange::Kind::postOnly;
    setup.serverName = serverName_;
    setup.endpoint = endpoint;
    // The server named it: texts name its origin, which is the stream's.
    setup.shownEndpoint = urlOrigin(endpoint).value_or(shownURL_);
    setup.filled = filled_;
    setup.headerLines = ConfiguredHeaders::requestLines(
        serverName_, {{"Content-Type", "application/json"}}, resolvedHeaders_);
    setup.body = message;
    setup.limits = limits_;
    setup.share = share_;
    setup.stream = stream_;
    post = std::make_shared<HTTPExchange>(std::move(setup));
    // Due from the moment the request is handed over, as a streamable reply is; marked before
    // the POST goes, so an answer that comes at once is not missed.
    if (requestId) {
      eventStream->awaitAnswer(*requestId, std::chrono::steady_clock::now() + limits_.total);
    }
    loop_->add(post);  // wakes the loop, which then sees the new deadline
  }
  try {
    const HTTPExchange::Head head = post->waitForHead();
    if (head.status < 200 || head.status > 299) {
      throw MCPError::refusedWithStatus({head.status, head.challenged},
                                        "HTTP " + std::to_string(head.status) + " from " +
                                            serverName_ + " (" +
                                            urlOrigin(endpoint).value_or(shownURL_) + ")");
    }
  } catch (...) {
    // Not delivered: the caller hears of it from this send, and no answer is due.
    if (requestId) eventStream->stopAwaiting(*requestId);
    throw;
  }
}

void SSEClientTransport::close() {
  // Held until the thread is joined, so a second close() also returns only once it is gone.
  std::lock_guard closing(closeMutex_);
  std::shared_ptr<MessageStream> stream;
  std::unique_ptr<CurlTransferLoop> loop;
  {
    std::lock_guard lock(mutex_);
    started_ = false;
    ++generation_;
    stream = std::move(stream_);
    loop = std::move(loop_);
    eventStream_.reset();
    endpoint_.reset();
    failure_ = nullptr;
    streamOver_ = false;
  }
  endpointChanged_.notify_all();
  // The stream first, so nothing more reaches it from the event stream being read.
  if (stream) stream->finish();
  if (loop) loop->stop();
}

std::optional<std::string> SSEClientTransport::messageEndpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

}  // namespace varno
