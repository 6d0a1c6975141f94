#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuorlMCP/Http/CurlTransferLoop.hpp"
#include "QuorlMCP/Http/HTTPTimeLimits.hpp"
#include "QuorlMCP/Http/ServerSentEventParser.hpp"
#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCP/Messages/MessageStream.hpp"

namespace varno {

class CurlShare;
class FilledValues;

// One request of an HTTP transport and the reading of its reply. The sender waits for the
// response head; the body, when the status asks for one to be read, is read on the loop's
// thread and its messages pushed onto the transport's stream.
//
// Redirects are followed only within the endpoint's origin (scheme, host and port): the request
// carries the configured headers, resolved vault secrets among them, which must never go to
// another host. A Location that does not read as a URL counts as another origin.
//
// One reply body (a JSON document, or the data of one event of a stream) holds at most
// kMaxReplyBytes. A body past that, or one read to its end without the answer to the request it
// was sent for, fails that request: an error response for its id is pushed onto the stream in
// the server's place, so the caller hears of it instead of waiting for ever.
class HTTPExchange final : public CurlTransferLoop::Transfer {
 public:
  // What the exchange is. `reply`: a message posted whose reply body carries the answers (the
  // streamable exchange). `postOnly`: a message posted whose answers come on an event stream of
  // their own (the older HTTP+SSE exchange); its reply body is not read. `eventStream`: that
  // event stream, opened with a GET and read for as long as the server keeps it open, with no
  // time limit once its head has come; its end ends the transport's stream.
  enum class Kind { reply, postOnly, eventStream };

  struct Setup {
    Kind kind = Kind::reply;
    std::string serverName;  // names the server in the errors of a reply that fails
    std::string endpoint;
    // How texts name the endpoint: the url as the store holds it, or an origin; never the
    // filled url, which may carry a secret. Empty: the endpoint's origin.
    std::string shownEndpoint;
    // What the transport filled in; kept out of the lines this exchange logs.
    std::shared_ptr<const FilledValues> filled;
    std::vector<std::string> headerLines;  // "Name: value" as libcurl takes them
    std::string body;
    HTTPTimeLimits limits;
    std::shared_ptr<CurlShare> share;
    std::shared_ptr<MessageStream> stream;
    std::optional<JSONRPCID> requestId;  // the id of the request the body is, if it is one
    // Called on the loop's thread with the head's Mcp-Session-Id, before any of the body reaches
    // the stream: a reply read off the stream may prompt the next request at once, and that
    // request must already carry the session.
    std::function<void(const std::string& sessionId)> sessionStarted;
    // eventStream: called on the loop's thread with the data of every "endpoint" event, and once
    // when the stream is over, however it ended (also when it never opened), before the
    // transport's stream is finished, so whoever sees that end can already ask why.
    std::function<void(const std::string& endpoint)> endpointNamed;
    std::function<void()> streamEnded;
    // Called on the loop's thread, before this exchange ends the transport's stream for a fault
    // (a reply that broke off or passed a time limit, an event stream past its bound), with a
    // sentence naming the server and what went wrong.
    std::function<void(const std::string& reason)> streamBroken;
  };

  static constexpr std::size_t kMaxReplyBytes = 16777216;
  // What a transport's stream holds for its reader at most; past it the loop waits for the
  // reader, and the server, its data no longer read, for the loop.
  static constexpr std::size_t kMaxQueuedBytes = kMaxReplyBytes;

  // The final response head (after redirects and interim responses).
  struct Head {
    long status = 0;
    std::optional<std::string> sessionId;  // a non-empty Mcp-Session-Id
    bool isEventStream = false;            // its Content-Type is text/event-stream
    bool challenged = false;               // it carries a WWW-Authenticate challenge
  };

  explicit HTTPExchange(Setup setup);
  ~HTTPExchange() override;
  HTTPExchange(const HTTPExchange&) = delete;
  HTTPExchange& operator=(const HTTPExchange&) = delete;

  // Blocks until the head has come; throws what ended the exchange before it (the HTTP
  // layer's HTTPRequestError, or MCPError for a reply that is not HTTP).
  Head waitForHead();
  // The head, once it has come; nullopt before, and when the request failed instead.
  std::optional<Head> settledHead() const;

  // eventStream: the answer to the request `id` is due on this stream by `due`; past it an
  // error response naming the server is pushed in its place, as a reply of the streamable
  // exchange ends at its time limit. Safe from any thread; the loop must be woken after it.
  void awaitAnswer(const JSONRPCID& id, std::chrono::steady_clock::time_point due);
  // The request was not delivered after all: no answer is due.
  void stopAwaiting(const JSONRPCID& id);

  CURL* easyHandle() const override { return handle_; }
  std::chrono::steady_clock::time_point deadline() const override;
  void completed(CURLcode result) override;
  bool deadlinePassed() override;
  void expired() override;
  void abandoned() override;

 private:
  enum class Phase {
    awaitingHead,
    readingBody,
    discardingBody,  // an error status or an accepted notification: nothing to read
    ended,
  };

  static size_t onHeaderLine(char* data, size_t size, size_t count, void* self);
  static size_t onBodyBytes(char* data, size_t size, size_t count, void* self);
  void takeHeaderLine(std::string_view line);
  bool redirectLeavesTheOrigin();
  void headArrived(long status);
  bool takeBodyBytes(std::string_view bytes);
  void finishBody();
  void pushAll(std::vector<std::string>& messages);
  void takeEvents(std::vector<ServerSentEventParser::Event>& events);
  void endEventStream();
  void breakStream(const std::string& reason);
  void settleAwaited(const std::string& message);
  void failRequest(const std::string& message);
  void failHead(std::exception_ptr failure);
  std::exception_ptr failureFor(CURLcode result) const;
  std::string shownEndpoint() const;

  const Setup setup_;
  CURL* handle_ = nullptr;
  curl_slist* headerList_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};

  // Loop thread only.
  Phase phase_ = Phase::awaitingHead;
  std::chrono::steady_clock::time_point startedAt_;
  std::chrono::steady_clock::time_point lastDataAt_;
  long blockStatus_ = 0;  // the header block being read: one per response, interim ones too
  bool blockHasLocation_ = false;
  std::string blockLocation_;
  std::string blockContentType_;
  std::string blockSessionId_;
  bool blockChallenged_ = false;
  bool isEventStream_ = false;
  ServerSentEventParser eventParser_;
  std::string documentBody_;
  bool answered_ = false;  // a response to setup_.requestId has been pushed
  bool eventStreamEnded_ = false;
  bool streamBroken_ = false;  // setup_.streamBroken has been told

  // The answers due on an event stream, and by when.
  mutable std::mutex awaitedMutex_;
  std::unordered_map<JSONRPCID, std::chrono::steady_clock::time_point> awaited_;

  // Handed from the loop thread to the sender.
  mutable std::mutex headMutex_;
  std::condition_variable headChanged_;
  bool headSettled_ = false;
  std::optional<Head> head_;
  std::exception_ptr headFailure_;
};

}  // namespace varno
