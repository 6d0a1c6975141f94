#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Http/HTTPClientTransport.hpp"
#include "QuorlMCP/Http/HTTPTimeLimits.hpp"

namespace varno {

class CurlShare;
class CurlTransferLoop;
class FilledValues;
class HTTPExchange;

// A remote MCP server reached over the older HTTP+SSE exchange: start() opens the server's
// event stream with a GET; its first "endpoint" event names where messages go (relative to the
// stream's URL, and on the stream's origin only); each message is then one POST there, and every
// message the server sends ("message" events) comes out of the one stream that start()
// returned. When the event stream ends, so does that stream, and endReason() says how it ended.
// The answer to a request is due on the stream within the total time limit a streamable reply
// has; past it the request fails with an error response naming the server.
//
// The configured headers go with the GET and with every POST, filled as the streamable
// transport fills them (HTTPClientTransport). Redirects are followed within the origin only.
//
// Errors of send(): MCPError::connectionFailed for "Transport not started", a status outside 2xx
// (of the stream's head or of the POST), a stream that is no event stream or has ended (before
// it named an endpoint, or after: then with endReason()'s text), an endpoint that cannot be read or
// lies on another origin (nothing is sent to it), and a configured header that cannot be sent;
// HTTPRequestError when the HTTP layer fails (no connection, a time limit, close() while waiting).
class SSEClientTransport final : public MCPTransport {
 public:
  using Options = HTTPClientTransport::Options;

  SSEClientTransport(std::string serverName, std::string streamURL,
                     std::map<std::string, std::string> headers, Options options = {});
  ~SSEClientTransport() override;
  SSEClientTransport(const SSEClientTransport&) = delete;
  SSEClientTransport& operator=(const SSEClientTransport&) = delete;

  // Fills the configured headers' references (throws UnresolvedSecretsError, opening nothing,
  // when one cannot be filled), then opens the event stream without waiting for it. Throws
  // MCPError::connectionFailed("Transport already started") before close().
  std::shared_ptr<MessageStream> start() override;

  // Waits (up to the request limit) for the stream to name its endpoint, then posts the message
  // there and returns once the POST's head has come; the answer comes on the stream.
  void send(const std::string& message) override;

  // Cancels the stream and every POST in flight, finishes the message stream and joins the
  // transport's thread; start() may be called again.
  void close() override;

  bool isRemote() const override { return true; }

  std::string peerName() const override { return serverName_; }
  std::optional<std::string> endReason() const override;
  std::shared_ptr<const FilledValues> filledValues() const override { return filled_; }
  std::optional<StatusRefusal> endRefusal() const override;

  const std::string& serverName() const { return serverName_; }
  // Where messages are posted, once the stream has named it.
  std::optional<std::string> messageEndpoint() const;

 private:
  // The first endpoint event's text, read against the stream's URL; records a failure instead
  // when it does not read as a URL or leads to another origin.
  void endpointNamed(std::uint64_t generation, const std::string& text);
  void streamEnded(std::uint64_t generation);
  // Why the stream ended, as far as its head and events tell.
  std::string streamEndTextLocked() const;
  std::string statusText(long status) const;
  // "HTTP <status> from …", carrying the status as the fact it is.
  MCPError statusError(StatusRefusal refusal) const;
  // Why nothing more can be sent once the stream is over: endReason_, with its status if any.
  MCPError endErrorLocked(const std::string& reason) const;
  std::string notAnEventStreamText() const;
  std::string closedBeforeEndpointText() const;
  void streamBroken(std::uint64_t generation, const std::string& reason);
  // The endpoint of the session `generation`; throws when it is closed, cannot post, or names
  // none within the request limit.
  std::string waitForEndpoint(std::unique_lock<std::mutex>& lock, std::uint64_t generation);

  const std::string serverName_;
  const std::string streamURL_;
  const std::string shownURL_;  // how texts name the stream's URL (Options::shownURL)
  const std::shared_ptr<FilledValues> filled_;
  const std::map<std::string, std::string> rawHeaders_;
  const HTTPTimeLimits limits_;
  const HTTPClientTransport::SecretLookup lookUpSecret_;
  const std::shared_ptr<CurlShare> share_;
  const bool streamIsHTTP_;

  std::mutex closeMutex_;  // the loop thread never takes it
  mutable std::mutex mutex_;
  std::condition_variable endpointChanged_;
  bool started_ = false;
  std::uint64_t generation_ = 0;  // counts start() and close(), so a late callback sees a close
  std::vector<std::pair<std::string, std::string>> resolvedHeaders_;
  std::shared_ptr<MessageStream> stream_;
  std::shared_ptr<HTTPExchange> eventStream_;
  std::optional<std::string> endpoint_;
  // Why no message can be posted in this session: the stream could not be opened, or named an
  // endpoint that cannot be used.
  std::exception_ptr failure_;
  bool streamOver_ = false;
  std::optional<std::string> endReason_;     // how the latest session's stream ended by itself
  std::optional<StatusRefusal> endRefusal_;  // the status its head refused with, if that ended it
  std::unique_ptr<CurlTransferLoop> loop_;
};

}  // namespace varno
