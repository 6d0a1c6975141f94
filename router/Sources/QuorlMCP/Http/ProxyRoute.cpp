#include "QuorlMCP/Http/ProxyRoute.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "QuorlMCP/Http/CurlGlobal.hpp"
#include "QuorlMCP/Http/CurlURLHandles.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"

namespace varno {
namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// libcurl reads a variable that is set but empty as not set at all (curl_getenv), so an empty
// https_proxy leaves HTTPS_PROXY to decide, and an empty no_proxy leaves NO_PROXY.
std::optional<std::string> processVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value || *value == '\0') return std::nullopt;
  return std::string(value);
}

struct Variable {
  std::string name;
  std::string value;
};

// The first of the names that is set and not empty.
std::optional<Variable> firstSet(const EnvironmentLookup& environment,
                                 std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = environment(name); value && !value->empty()) {
      return Variable{name, std::move(*value)};
    }
  }
  return std::nullopt;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowered(std::string(a)) == lowered(std::string(b));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// An IPv4 address within `bits` of `network`. As libcurl counts them: more than 32 bits never
// matches, and 0 or 32 bits (or none given) asks for the very address.
bool inIPv4Range(const std::string& address, const std::string& network, unsigned long bits) {
  if (bits > 32) return false;
  in_addr host{};
  in_addr range{};
  if (inet_pton(AF_INET, address.c_str(), &host) != 1) return false;
  if (inet_pton(AF_INET, network.c_str(), &range) != 1) return false;
  if (bits != 0 && bits != 32) {
    const std::uint32_t mask = 0xffffffffu << (32 - bits);
    return ((ntohl(host.s_addr) ^ ntohl(range.s_addr)) & mask) == 0;
  }
  return host.s_addr == range.s_addr;
}

// Whether no_proxy's list sends `host` (as the url names it) direct, by libcurl's reading of the
// list: the whole list "*" excludes every host; otherwise entries part at commas and blanks. A
// host that is an IPv4 address matches an address entry or a CIDR range ("10.0.0.0/8") and
// nothing else; any other host, an IPv6 address among them (libcurl compares those as
// names once their brackets are gone), matches an entry naming it or a domain it lies in, with
// one leading and one trailing dot of the entry ignored, in any case. An entry with a port never
// matches.
bool excluded(const std::string& host, const std::string& list) {
  if (list == "*") return true;
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in_addr ignored{};
  const bool ipv4 = inet_pton(AF_INET, name.c_str(), &ignored) == 1;
  if (!ipv4 && !name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return false;

  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && isBlank(list[at])) ++at;
    const std::size_t start = at;
    while (at < list.size() && !isBlank(list[at]) && list[at] != ',') ++at;
    std::string_view token(list.data() + start, at - start);
    if (!token.empty()) {
      if (ipv4) {
        std::string network(token);
        unsigned long bits = 0;
        if (const std::size_t slash = network.find('/'); slash != std::string::npos) {
          bits = std::strtoul(network.c_str() + slash + 1, nullptr, 10);
          network.erase(slash);
        }
        if (inIPv4Range(name, network, bits)) return true;
      } else {
        if (token.back() == '.') token.remove_suffix(1);
        if (!token.empty() && token.front() == '.') token.remove_prefix(1);
        const std::string_view whole(name);
        if (token.size() == whole.size() && sameLetters(token, whole)) return true;
        if (token.size() < whole.size() && whole[whole.size() - token.size() - 1] == '.' &&
            sameLetters(token, whole.substr(whole.size() - token.size()))) {
          return true;
        }
      }
    }
    while (at < list.size() && isBlank(list[at])) ++at;
    while (at < list.size() && list[at] == ',') ++at;
  }
  return false;
}

// The schemes libcurl takes a proxy of; any other fails the request.
bool isProxyScheme(const std::string& scheme) {
  for (const char* known : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return true;
  }
  return false;
}

// What libcurl makes of a proxy variable's value: its url with the scheme and port spelled out
// and its origin; or a route that fails, naming the variable, where libcurl fails.
ProxyRoute spelledOut(const Variable& variable) {
  const ProxyRoute unusable{"", "the proxy set in " + variable.name + ", which cannot be used",
                            variable.name};
  CurlURLHandle url(curl_url());
  if (!url) return unusable;
  // As libcurl parses it: any scheme, and one guessed for a value without ("http" unless the
  // name starts "ftp.", "imap." and the like).
  if (curl_url_set(url.get(), CURLUPART_URL, variable.value.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return unusable;
  }
  auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    CurlText owned(text);
    return std::string(text);
  };
  const auto scheme = part(CURLUPART_SCHEME);
  const auto host = part(CURLUPART_HOST);
  if (!scheme || !isProxyScheme(lowered(*scheme)) || !host || host->empty()) return unusable;
  std::optional<std::string> port = part(CURLUPART_PORT);
  if (!port) {
    // libcurl's proxy ports: 443 for an HTTPS proxy, 1080 for any other.
    port = lowered(*scheme) == "https" ? "443" : "1080";
    if (curl_url_set(url.get(), CURLUPART_PORT, port->c_str(), 0) != CURLUE_OK) return unusable;
  }
  const auto whole = part(CURLUPART_URL);
  if (!whole) return unusable;
  // A socks proxy on "localhost" with a path is the local socket at that path, not a port.
  if (lowered(*scheme).starts_with("socks") && lowered(*host) == "localhost") {
    if (const auto path = part(CURLUPART_PATH, CURLU_URLDECODE); path && *path != "/") {
      return ProxyRoute{*whole, lowered(*scheme) + "://localhost" + *path, std::nullopt};
    }
  }
  return ProxyRoute{*whole, lowered(*scheme) + "://" + lowered(*host) + ":" + *port, std::nullopt};
}

}  // namespace

std::optional<ProxyRoute> proxyRouteFor(const std::string& url,
                                        const EnvironmentLookup& environment) {
  ensureCurlGlobalInit();
  const EnvironmentLookup& variables =
      environment ? environment : EnvironmentLookup(processVariable);
  const std::optional<std::string> scheme = urlScheme(url);
  const std::optional<std::string> host = urlHost(url);
  if (!scheme || !host) return std::nullopt;
  if (const auto noProxy = firstSet(variables, {"no_proxy", "NO_PROXY"});
      noProxy && excluded(*host, noProxy->value)) {
    return std::nullopt;
  }
  std::optional<Variable> proxy;
  const std::string name = lowered(*scheme) + "_proxy";
  if (lowered(*scheme) == "http") {
    // Not HTTP_PROXY: a web server's CGI programs get that from a request's "Proxy:" header.
    proxy = firstSet(variables, {name.c_str()});
  } else {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    proxy = firstSet(variables, {name.c_str(), upper.c_str()});
  }
  if (!proxy) proxy = firstSet(variables, {"all_proxy", "ALL_PROXY"});
  if (!proxy) return std::nullopt;
  return spelledOut(*proxy);
}

}  // namespace varno
