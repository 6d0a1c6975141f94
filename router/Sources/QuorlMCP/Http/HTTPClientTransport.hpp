#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorlMCP/Client/MCPTransport.hpp"
#include "QuorlMCP/Http/HTTPTimeLimits.hpp"

namespace varno {

class CurlTransferLoop;
class CurlShare;
class FilledValues;

// A remote MCP server reached in the streamable-HTTP style: every message is one POST to the
// endpoint, and every JSON-RPC message in any reply body (a JSON document or a server-sent
// event stream) comes out of the one stream that start() returned, in the order in which the
// bodies or events complete. The server's session id is kept and sent back on every later POST.
//
// send() returns once the response head is there; the body is read on the transport's own
// thread, which close() stops at once, cancelling every request in flight.
//
// When a reply breaks off or passes a time limit the stream ends (see HTTPExchange), and
// endReason() names the server and what went wrong.
//
// Errors of send(): MCPError::connectionFailed for "Transport not started", a reply that is
// not HTTP (any scheme but http and https counts as such), a status outside 2xx, and a header
// that holds a line break or NUL; HTTPRequestError when the HTTP layer fails (no connection,
// a time limit, close() while waiting).
class HTTPClientTransport final : public MCPTransport {
 public:
  // The secret a vault reference's NAME stands for, or none when it cannot be had; the
  // default asks the broker with the server name as the asking server. A `${env:NAME}` in a
  // header value is the router's own environment variable, put in place before the vault's.
  using SecretLookup = std::function<std::optional<std::string>(const std::string& name)>;

  struct Options {
    HTTPTimeLimits limits;
    SecretLookup lookUpSecret;  // empty: the vault broker
    // How texts name the endpoint: the url as the store holds it, references unfilled, when the
    // endpoint was filled from it (the filled url may hold a secret). Empty: the endpoint.
    std::string shownURL;
    // Gets every value the transport fills into its headers (FilledValues): whoever hands out
    // the transport's texts keeps them out. None: the transport keeps its own.
    std::shared_ptr<FilledValues> filled;
  };

  HTTPClientTransport(std::string serverName, std::string endpoint,
                      std::map<std::string, std::string> headers, Options options = {});
  ~HTTPClientTransport() override;
  HTTPClientTransport(const HTTPClientTransport&) = delete;
  HTTPClientTransport& operator=(const HTTPClientTransport&) = delete;

  // Fills the `${env:NAME}` references in the configured header values from this process's
  // environment, resolves their vault references (every one is asked for) and opens the
  // message stream. No request is made yet. Throws
  // MCPError::connectionFailed("Transport already started") before close(), and
  // UnresolvedSecretsError when a variable is not set (then the vault is not asked) or a vault
  // reference is not resolved: the transport stays unstarted, so no request ever carries the
  // reference's text.
  std::shared_ptr<MessageStream> start() override;

  void send(const std::string& message) override;

  // Cancels every request and reply in flight, finishes the stream and joins the transport's
  // thread. No request is sent to the server; the session id is kept, and start() may be
  // called again.
  void close() override;

  bool isRemote() const override { return true; }

  std::string peerName() const override { return serverName_; }
  std::optional<std::string> endReason() const override;
  std::shared_ptr<const FilledValues> filledValues() const override { return filled_; }

  const std::string& serverName() const { return serverName_; }
  const std::string& endpoint() const { return endpoint_; }
  // The last non-empty Mcp-Session-Id the server returned.
  std::optional<std::string> sessionId() const;

 private:
  std::vector<std::string> headerLinesLocked() const;

  const std::string serverName_;
  const std::string endpoint_;
  const std::string shownURL_;
  const std::shared_ptr<FilledValues> filled_;
  const std::map<std::string, std::string> rawHeaders_;
  const HTTPTimeLimits limits_;
  const SecretLookup lookUpSecret_;
  const std::shared_ptr<CurlShare> share_;  // the session's cookies, in memory only
  // Parsed once, after share_ has loaded libcurl; send() refuses a non-HTTP endpoint.
  const bool endpointIsHTTP_;

  std::mutex closeMutex_;  // the loop thread never takes it
  mutable std::mutex mutex_;
  bool started_ = false;
  std::uint64_t generation_ = 0;  // counts start() and close(), so a late start sees a close
  std::vector<std::pair<std::string, std::string>> resolvedHeaders_;
  std::optional<std::string> sessionId_;
  std::shared_ptr<MessageStream> stream_;
  std::optional<std::string> endReason_;  // why the stream of the latest session broke
  std::unique_ptr<CurlTransferLoop> loop_;
};

}  // namespace varno
