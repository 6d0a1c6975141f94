#include "QuorlMCP/Http/ConfiguredHeaders.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"

namespace varno::ConfiguredHeaders {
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

}  // namespace

std::vector<Header> resolve(const std::string& serverName,
                            const std::map<std::string, std::string>& stored,
                            const SecretLookup& lookUpSecret, FilledValues& hidden) {
  std::vector<std::string> values;
  values.reserve(stored.size());
  for (const auto& entry : stored) values.push_back(entry.second);
  std::vector<std::string> filled =
      ReferenceFilling::fill(serverName, true, values, lookUpSecret, hidden);
  std::vector<Header> resolved;
  resolved.reserve(stored.size());
  auto value = filled.begin();
  for (const auto& entry : stored) resolved.emplace_back(entry.first, std::move(*value++));
  return resolved;
}

std::vector<std::string> requestLines(const std::string& serverName, std::vector<Header> own,
                                      const std::vector<Header>& configured) {
  std::vector<Header> headers = std::move(own);
  for (const auto& [name, value] : configured) {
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
                                       " configured for " + serverName);
    }
    // The request's framing is the transport's own: a configured length or encoding would
    // make the server read the body (or the next request) differently from how it is sent.
    if (isFramingHeader(name)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName +
                                       " sets the request's framing and was not sent");
    }
    if (holdsLineBreakOrNul(value)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName +
                                       " holds a line break or NUL and was not sent");
    }
    if (holdsControlCharacter(value)) {
      throw MCPError::connectionFailed("Header " + name + " for " + serverName +
                                       " holds a control character and was not sent");
    }
    // "Name;" is how libcurl sends a header with an empty value ("Name:" would remove it).
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasExpect) lines.emplace_back("Expect:");
  return lines;
}

}  // namespace varno::ConfiguredHeaders
