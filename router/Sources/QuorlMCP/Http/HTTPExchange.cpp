#include "QuorlMCP/Http/HTTPExchange.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/CurlShare.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Http/NetworkFailureText.hpp"
#include "QuorlMCP/Http/ProxyRoute.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Messages/ReplyMessageText.hpp"
#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr long kMaxRedirects = 16;

// Thrown inside the header callback to stop the transfer at a refused redirect.
struct RedirectRefused {};

std::string asciiLowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view trimOptionalWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Statuses whose Location libcurl follows; such a head is not the final one.
bool isFollowedRedirect(long status) {
  switch (status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return true;
    default:
      return false;
  }
}

// "120 seconds": a time limit as an error text names it.
std::string limitText(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

HTTPExchange::HTTPExchange(Setup setup) : setup_(std::move(setup)) {
  // The proxy the router chose and named in its vault requests, and no other: libcurl reads
  // none of the environment's itself. One libcurl could not use fails the request, as libcurl
  // would fail it.
  const std::optional<ProxyRoute> proxy = proxyRouteFor(setup_.endpoint);
  if (proxy && proxy->unusableVariable) {
    throw HTTPRequestError(
        HTTPRequestError::Kind::failed,
        NetworkFailureText::forUnusableProxy(*proxy->unusableVariable,
                                             NetworkFailureText::hostOf(setup_.endpoint)));
  }
  handle_ = curl_easy_init();
  if (!handle_) throw HTTPRequestError(HTTPRequestError::Kind::failed, "libcurl is unavailable");
  for (const auto& line : setup_.headerLines) {
    curl_slist* extended = curl_slist_append(headerList_, line.c_str());
    if (!extended) {
      curl_slist_free_all(headerList_);
      curl_easy_cleanup(handle_);
      throw HTTPRequestError(HTTPRequestError::Kind::failed, "Out of memory for request headers");
    }
    headerList_ = extended;
  }
  curl_easy_setopt(handle_, CURLOPT_URL, setup_.endpoint.c_str());
  curl_easy_setopt(handle_, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
  curl_easy_setopt(handle_, CURLOPT_NOPROXY, "");
  // Only the web's own schemes, also after a redirect: anything else fails as not HTTP.
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (setup_.kind == Kind::eventStream) {
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    // The stream may stay silent for hours; keep-alive probes find a peer that has gone.
    curl_easy_setopt(handle_, CURLOPT_TCP_KEEPALIVE, 1L);
  } else {
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, setup_.body.data());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(setup_.body.size()));
  }
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headerList_);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &HTTPExchange::onHeaderLine);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &HTTPExchange::onBodyBytes);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (setup_.share) {
    curl_easy_setopt(handle_, CURLOPT_SHARE, setup_.share->get());
    curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file
  }
  startedAt_ = std::chrono::steady_clock::now();
  lastDataAt_ = startedAt_;
}

HTTPExchange::~HTTPExchange() {
  curl_easy_cleanup(handle_);
  curl_slist_free_all(headerList_);
}

HTTPExchange::Head HTTPExchange::waitForHead() {
  std::unique_lock lock(headMutex_);
  headChanged_.wait(lock, [&] { return headSettled_; });
  if (headFailure_) std::rethrow_exception(headFailure_);
  return *head_;
}

std::optional<HTTPExchange::Head> HTTPExchange::settledHead() const {
  std::lock_guard lock(headMutex_);
  if (!headSettled_ || headFailure_) return std::nullopt;
  return head_;
}

std::chrono::steady_clock::time_point HTTPExchange::deadline() const {
  if (setup_.kind == Kind::eventStream) {
    // Open for as long as the session lasts; only its head and the answers due on it have a
    // time limit.
    if (phase_ == Phase::awaitingHead) return startedAt_ + setup_.limits.request;
    std::lock_guard lock(awaitedMutex_);
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, due] : awaited_) earliest = std::min(earliest, due);
    return earliest;
  }
  const auto total = startedAt_ + setup_.limits.total;
  if (phase_ == Phase::awaitingHead) return std::min(startedAt_ + setup_.limits.request, total);
  return std::min(lastDataAt_ + setup_.limits.idle, total);
}

void HTTPExchange::awaitAnswer(const JSONRPCID& id, std::chrono::steady_clock::time_point due) {
  std::lock_guard lock(awaitedMutex_);
  awaited_[id] = due;
}

void HTTPExchange::stopAwaiting(const JSONRPCID& id) {
  std::lock_guard lock(awaitedMutex_);
  awaited_.erase(id);
}

bool HTTPExchange::deadlinePassed() {
  if (setup_.kind != Kind::eventStream || phase_ != Phase::readingBody) return true;
  const auto now = std::chrono::steady_clock::now();
  std::vector<JSONRPCID> overdue;
  {
    std::lock_guard lock(awaitedMutex_);
    std::erase_if(awaited_, [&](const auto& entry) {
      if (entry.second > now) return false;
      overdue.push_back(entry.first);
      return true;
    });
  }
  // The stream stays open for the session's other requests; a late answer is dropped by the
  // client, which no longer waits for it.
  for (const JSONRPCID& id : overdue) {
    const JSONRPCResponse failure(
        id, std::nullopt,
        JSONRPCError(-32603, setup_.serverName + " did not answer within " +
                                 limitText(setup_.limits.total)));
    setup_.stream->push(compactJson(failure.toJson()));
  }
  return false;
}

void HTTPExchange::settleAwaited(const std::string& message) {
  {
    std::lock_guard lock(awaitedMutex_);
    if (awaited_.empty()) return;
  }
  const std::optional<JSONRPCID> id = responseIdOf(message);
  if (!id) return;
  std::lock_guard lock(awaitedMutex_);
  awaited_.erase(*id);
}

size_t HTTPExchange::onHeaderLine(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<HTTPExchange*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    exchange->takeHeaderLine(line);
  } catch (const RedirectRefused&) {
    return 0;  // the head has failed already; libcurl ends the transfer
  } catch (...) {
    return 0;  // out of memory: libcurl ends the transfer
  }
  return size * count;
}

void HTTPExchange::takeHeaderLine(std::string_view line) {
  if (phase_ != Phase::awaitingHead) return;  // trailers after a chunked body
  lastDataAt_ = std::chrono::steady_clock::now();
  if (line.substr(0, 5) == "HTTP/") {
    blockStatus_ = 0;
    blockHasLocation_ = false;
    blockLocation_.clear();
    blockContentType_.clear();
    blockSessionId_.clear();
    blockChallenged_ = false;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), blockStatus_);
    }
    return;
  }
  if (line.empty()) {
    if (blockStatus_ >= 100 && blockStatus_ < 200) return;  // interim response
    if (isFollowedRedirect(blockStatus_) && blockHasLocation_) {
      // libcurl follows it, unless it leads away from the endpoint's origin.
      if (redirectLeavesTheOrigin()) throw RedirectRefused();
      return;
    }
    headArrived(blockStatus_);
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = asciiLowercase(trimOptionalWhitespace(line.substr(0, colon)));
  const std::string_view value = trimOptionalWhitespace(line.substr(colon + 1));
  if (name == "content-type") {
    blockContentType_ = value;
  } else if (name == "mcp-session-id") {
    blockSessionId_ = value;
  } else if (name == "www-authenticate") {
    blockChallenged_ = !value.empty();
  } else if (name == "location") {
    blockHasLocation_ = !value.empty();
    blockLocation_ = value;
  }
}

bool HTTPExchange::redirectLeavesTheOrigin() {
  const char* current = nullptr;
  curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &current);
  const std::optional<std::string> from = urlOrigin(setup_.endpoint);
  const std::optional<std::string> to =
      urlOrigin(current != nullptr ? std::string(current) : setup_.endpoint, blockLocation_);
  if (from && to && *from == *to) return false;
  if (!to) {
    // Another scheme with no host (file:, mailto:) is libcurl's to refuse, as it refuses every
    // scheme but the web's.
    const auto scheme = urlScheme(blockLocation_);
    if (scheme && *scheme != "http" && *scheme != "https") return false;
    // Any other Location the check cannot read (a blank in it, say) may still be one libcurl
    // reads its own way and follows, headers and all: it counts as leaving.
    const std::string host = NetworkFailureText::hostOf(setup_.endpoint);
    failHead(std::make_exception_ptr(MCPError::connectionFailed(
        setup_.serverName + " redirected the request from " +
        (host.empty() ? std::string("its server") : host) +
        " to an address that could not be read; the redirect was not followed")));
    return true;
  }
  failHead(std::make_exception_ptr(
      MCPError::connectionFailed(setup_.serverName + " redirected the request to another origin (" +
                                 *to + "); the redirect was not followed")));
  return true;
}

void HTTPExchange::headArrived(long status) {
  Head head;
  head.status = status;
  if (!blockSessionId_.empty()) {
    head.sessionId = blockSessionId_;
    if (setup_.sessionStarted) setup_.sessionStarted(blockSessionId_);
  }
  isEventStream_ = asciiLowercase(blockContentType_).find("text/event-stream") != std::string::npos;
  head.isEventStream = isEventStream_;
  head.challenged = blockChallenged_;
  bool hasBody = status >= 200 && status <= 299 && status != 202 && status != 204;
  if (setup_.kind == Kind::postOnly) hasBody = false;
  if (setup_.kind == Kind::eventStream) hasBody = hasBody && isEventStream_;
  phase_ = hasBody ? Phase::readingBody : Phase::discardingBody;
  lastDataAt_ = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(headMutex_);
    head_ = std::move(head);
    headSettled_ = true;
  }
  headChanged_.notify_all();
}

void HTTPExchange::failHead(std::exception_ptr failure) {
  phase_ = Phase::ended;
  {
    std::lock_guard lock(headMutex_);
    headFailure_ = std::move(failure);
    headSettled_ = true;
  }
  headChanged_.notify_all();
}

size_t HTTPExchange::onBodyBytes(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<HTTPExchange*>(self);
  try {
    if (!exchange->takeBodyBytes(std::string_view(data, size * count))) return 0;
  } catch (...) {
    return 0;
  }
  return size * count;
}

bool HTTPExchange::takeBodyBytes(std::string_view bytes) {
  if (phase_ == Phase::awaitingHead) {
    // A head that ended in a way the header reader did not see; take libcurl's word for it.
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    headArrived(status);
  }
  if (phase_ != Phase::readingBody) return false;  // stop the download: nothing to read
  lastDataAt_ = std::chrono::steady_clock::now();
  if (setup_.kind == Kind::eventStream) {
    std::vector<ServerSentEventParser::Event> events;
    eventParser_.feed(bytes, events);
    takeEvents(events);
    if (eventParser_.bufferedBytes() > kMaxReplyBytes) {
      // The stream cannot be read on past it: it ends, and the transport's stream with it.
      mcpLog("[HTTP] " + setup_.serverName + " sent an event larger than 16 MiB");
      breakStream(setup_.serverName + " sent an event larger than 16 MiB on its event stream");
      return false;
    }
  } else if (isEventStream_) {
    std::vector<std::string> messages;
    eventParser_.feed(bytes, messages);
    pushAll(messages);
    if (eventParser_.bufferedBytes() > kMaxReplyBytes) {
      failRequest(setup_.serverName + " sent an event larger than 16 MiB");
      return false;
    }
  } else {
    if (documentBody_.size() + bytes.size() > kMaxReplyBytes) {
      failRequest(setup_.serverName + " sent a reply larger than 16 MiB");
      return false;
    }
    documentBody_.append(bytes);
  }
  return true;
}

void HTTPExchange::failRequest(const std::string& message) {
  // What was read so far goes; the transfer stops, but the stream stays open for the other
  // requests of the session.
  documentBody_.clear();
  documentBody_.shrink_to_fit();
  eventParser_ = ServerSentEventParser();
  phase_ = Phase::ended;
  if (!setup_.requestId || answered_) return;
  answered_ = true;
  // The reason may quote what the remote sent, which need not be UTF-8.
  const JSONRPCResponse failure(*setup_.requestId, std::nullopt,
                                JSONRPCError(-32603, decodeUtf8Lossy(message)));
  setup_.stream->push(compactJson(failure.toJson()));
}

void HTTPExchange::breakStream(const std::string& reason) {
  if (streamBroken_) return;
  streamBroken_ = true;
  if (setup_.streamBroken) setup_.streamBroken(reason);
}

void HTTPExchange::takeEvents(std::vector<ServerSentEventParser::Event>& events) {
  for (auto& event : events) {
    if (event.name == "endpoint") {
      if (setup_.endpointNamed) setup_.endpointNamed(event.data);
    } else if (event.name.empty() || event.name == "message") {
      settleAwaited(event.data);
      setup_.stream->push(std::move(event.data));
    }
  }
}

void HTTPExchange::endEventStream() {
  if (setup_.kind != Kind::eventStream || eventStreamEnded_) return;
  eventStreamEnded_ = true;
  if (setup_.streamEnded) setup_.streamEnded();
  setup_.stream->finish();
}

void HTTPExchange::finishBody() {
  if (setup_.kind == Kind::eventStream) {
    std::vector<ServerSentEventParser::Event> events;
    eventParser_.finish(events);
    takeEvents(events);
    return;
  }
  std::vector<std::string> messages;
  if (isEventStream_) {
    eventParser_.finish(messages);
  } else if (auto text = replyMessageText(documentBody_)) {
    messages.push_back(std::move(*text));
  }
  documentBody_.clear();
  pushAll(messages);
  if (setup_.requestId && !answered_) {
    failRequest(setup_.serverName + " answered the request without a JSON-RPC response");
  }
}

void HTTPExchange::pushAll(std::vector<std::string>& messages) {
  for (auto& message : messages) {
    if (setup_.requestId && !answered_ && responseIdOf(message) == setup_.requestId) {
      answered_ = true;
    }
    setup_.stream->push(std::move(message));
  }
}

void HTTPExchange::completed(CURLcode result) {
  if (phase_ == Phase::awaitingHead) {
    if (result != CURLE_OK) {
      failHead(failureFor(result));
      endEventStream();
      return;
    }
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    headArrived(status);
  }
  if (phase_ == Phase::readingBody) {
    // A broken body drops what it held and ends the whole stream: the client then fails the
    // requests still waiting instead of waiting for replies that cannot come.
    if (result == CURLE_OK) {
      finishBody();
    } else {
      breakStream(setup_.kind == Kind::eventStream
                      ? setup_.serverName + "'s event stream broke off (" + shownEndpoint() + ")"
                      : setup_.serverName + "'s reply broke off before its end");
      setup_.stream->finish();
    }
  }
  phase_ = Phase::ended;
  endEventStream();
}

void HTTPExchange::expired() {
  if (phase_ == Phase::awaitingHead) {
    failHead(std::make_exception_ptr(HTTPRequestError::timedOut()));
  } else if (phase_ == Phase::readingBody) {
    const bool tooLong = std::chrono::steady_clock::now() >= startedAt_ + setup_.limits.total;
    breakStream(tooLong ? setup_.serverName + " did not finish its reply within " +
                              limitText(setup_.limits.total)
                        : setup_.serverName + " sent nothing for " + limitText(setup_.limits.idle) +
                              " in the middle of its reply");
    setup_.stream->finish();
  }
  phase_ = Phase::ended;
  endEventStream();
}

void HTTPExchange::abandoned() {
  // The transport was closed: its stream is already finished, so a body in progress has
  // nowhere to go.
  if (phase_ == Phase::awaitingHead) {
    failHead(std::make_exception_ptr(HTTPRequestError::cancelled()));
  }
  phase_ = Phase::ended;
  endEventStream();
}

std::string HTTPExchange::shownEndpoint() const {
  if (!setup_.shownEndpoint.empty()) return setup_.shownEndpoint;
  return urlOrigin(setup_.endpoint).value_or(std::string("its address"));
}

std::exception_ptr HTTPExchange::failureFor(CURLcode result) const {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      return std::make_exception_ptr(
          MCPError::connectionFailed("Non-HTTP response from " + shownEndpoint()));
    case CURLE_OPERATION_TIMEDOUT:
      return std::make_exception_ptr(HTTPRequestError::timedOut());
    default: {
      // Whoever reads the failure (an agent, the application's server screens) gets a sentence
      // naming the host; libcurl's own words go to the log and ride along with the error.
      const std::string host = NetworkFailureText::hostOf(setup_.endpoint);
      const std::string detail =
          errorText_[0] != '\0' ? std::string(errorText_) : curl_easy_strerror(result);
      const std::string line = "[HTTP] A request to " +
                               (host.empty() ? std::string("a server") : host) +
                               " failed: " + detail;
      mcpLog(setup_.filled ? setup_.filled->shown(line) : line);
      return std::make_exception_ptr(HTTPRequestError(
          HTTPRequestError::Kind::failed, NetworkFailureText::forTransfer(result, host), detail));
    }
  }
}

}  // namespace varno
