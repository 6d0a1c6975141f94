#include "QuorlMCP/Http/HTTPClientTransport.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/CurlShare.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPExchange.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {
namespace {

bool sameHeaderName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0 && a.size() == b.size();
}

// A header name is an HTTP token: letters, digits and !#$%&'*+-.^_`|~, nothing else.
bool isHeaderToken(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool isFramingHeader(const std::string& name) {
  for (const char* framing : {"Content-Length", "Transfer-Encoding", "Host", "Connection"}) {
    if (sameHeaderName(name, framing)) return true;
  }
  return false;
}

bool holdsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Any other control character (tab aside, which a field value may hold) has no place in a
// header either: servers and proxies read such bytes differently, or reject the request.
bool holdsControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// A configured header name as an error may show it: printable ASCII as it is, anything else
// as \xNN, so the message names the header without carrying its raw bytes.
std::string printableHeaderName(const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return shown;
}

// The id of the request a message is; nothing for notifications and replies.
std::optional<JSONRPCID> requestIdOf(const std::string& message) {
  try {
    const JSONRPCMessage decoded = JSONRPCMessage::decodeLine(message);
    if (const JSONRPCRequest* request = decoded.request()) return request->id;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

HTTPClientTransport::HTTPClientTransport(std::string serverName, std::string endpoint,
                                         std::map<std::string, std::string> headers,
                                         Options options)
    : serverName_(std::move(serverName)),
      endpoint_(std::move(endpoint)),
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
    generation = ++generation_;
  }
  // Resolving may wait on the vault broker (and the user) for a long time: no lock held.
  std::vector<std::pair<std::string, std::string>> resolved;
  resolved.reserve(rawHeaders_.size());
  std::set<std::string> secrets;
  std::vector<std::string> unresolved;
  for (const auto& [name, value] : rawHeaders_) {
    resolved.emplace_back(name,
                          VaultSecretResolver::resolveTracking(EnvironmentReference::resolve(value),
                                                               lookUpSecret_, secrets, unresolved));
  }
  if (!unresolved.empty()) {
    // Not started: a later start() asks again, and send() refuses until then.
    std::lock_guard lock(mutex_);
    if (generation == generation_) started_ = false;
    throw UnresolvedSecretsError(serverName_, std::move(unresolved), true);
  }

  auto stream = std::make_shared<MessageStream>();
  std::lock_guard lock(mutex_);
  if (generation != generation_) {
    // Closed while the headers were being resolved.
    stream->finish();
    return stream;
  }
  resolvedHeaders_ = std::move(resolved);
  stream_ = stream;
  return stream;
}

std::vector<std::string> HTTPClientTransport::headerLinesLocked() const {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/json"},
      {"Accept", "application/json, text/event-stream"},
  };
  if (sessionId_) headers.emplace_back("Mcp-Session-Id", *sessionId_);
  for (const auto& [name, value] : resolvedHeaders_) {
    std::erase_if(headers, [&](const auto& header) { return sameHeaderName(header.first, name); });
    headers.emplace_back(name, value);
  }
  // libcurl would otherwise ask the server to confirm a larger body before sending it.
  const bool hasExpect = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    return sameHeaderName(header.first, "Expect");
  });

  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) {
    // A line break or NUL would end the header early and let the rest pass as headers or a
    // request of its own; such a value (a resolved secret, say) is never put on the wire.
    if (!isHeaderToken(name)) {
      throw MCPError::connectionFailed("Invalid header name " + printableHeaderName(name) +
                                       " configured for " + serverName_);
    }
    // The request's framing is the transport's own: a configured length or encoding would
    // make the server read the body (or the next request) differently from how it is sent.
    if (isFramingHeader(name)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName_ +
                                       " sets the request's framing and was not sent");
    }
    if (holdsLineBreakOrNul(value)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName_ +
                                       " holds a line break or NUL and was not sent");
    }
    if (holdsControlCharacter(value)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName_ +
                                       " holds a control character and was not sent");
    }
    // "Name;" is how libcurl sends a header with an empty value ("Name:" would remove it).
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasExpect) lines.emplace_back("Expect:");
  return lines;
}

void HTTPClientTransport::send(const std::string& message) {
  std::shared_ptr<HTTPExchange> exchange;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || !stream_) throw MCPError::connectionFailed("Transport not started");
    HTTPExchange::Setup setup;
    setup.headerLines = headerLinesLocked();
    if (!endpointIsHTTP_) {
      throw MCPError::connectionFailed("Non-HTTP response from " + endpoint_);
    }
    setup.serverName = serverName_;
    setup.endpoint = endpoint_;
    setup.body = message;
    setup.requestId = requestIdOf(message);
    setup.limits = limits_;
    setup.share = share_;
    setup.stream = stream_;
    setup.sessionStarted = [this](const std::string& sessionId) {
      std::lock_guard lock(mutex_);
      sessionId_ = sessionId;
    };
    exchange = std::make_shared<HTTPExchange>(std::move(setup));
    if (!loop_) loop_ = std::make_unique<CurlTransferLoop>();
    loop_->add(exchange);
  }

  const HTTPExchange::Head head = exchange->waitForHead();
  if (head.status < 200 || head.status > 299) {
    throw MCPError::connectionFailed("HTTP " + std::to_string(head.status) + " from " +
                                     serverName_ + " (" + endpoint_ + ")");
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
    ++generation_;
    stream = std::move(stream_);
    loop = std::move(loop_);
  }
  // The stream first, so a body still being read yields nothing more.
  if (stream) stream->finish();
  if (loop) loop->stop();
}

std::optional<std::string> HTTPClientTransport::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

}  // namespace varno
