#include "QuorlMCP/Http/ProxyRoute.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "QuorlMCP/Http/CurlGlobal.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"

namespace varno {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<std::string> processVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The first of the names that is set, empty or not.
std::optional<std::string> firstSet(const EnvironmentLookup& environment,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = environment(name)) return value;
  }
  return std::nullopt;
}

// Whether `host` is one no_proxy's list sends direct.
bool excluded(const std::string& host, const std::string& list) {
  std::string bare = lowered(host);
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(", ", start);
    if (end == std::string::npos) end = list.size();
    std::string entry = lowered(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (entry.empty()) continue;
    if (bare == entry) return true;
    if (bare.size() > entry.size() && bare.ends_with(entry) &&
        bare[bare.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy value with its scheme and port spelled out, and its origin; none when it does not
// parse as a proxy address.
std::optional<ProxyRoute> spelledOut(const std::string& value) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // libcurl reads a proxy without a scheme as an HTTP proxy.
  const std::string written = value.find("://") == std::string::npos ? "http://" + value : value;
  if (curl_url_set(url.get(), CURLUPART_URL, written.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::unique_ptr<char, CurlTextDeleter> owned(text);
    return std::string(text);
  };
  const auto scheme = part(CURLUPART_SCHEME);
  const auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::optional<std::string> port = part(CURLUPART_PORT);
  if (!port) {
    // libcurl's proxy ports: 443 for an HTTPS proxy, 1080 for any other.
    port = lowered(*scheme) == "https" ? "443" : "1080";
    if (curl_url_set(url.get(), CURLUPART_PORT, port->c_str(), 0) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  const auto whole = part(CURLUPART_URL);
  if (!whole) return std::nullopt;
  return ProxyRoute{*whole, lowered(*scheme) + "://" + lowered(*host) + ":" + *port};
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
      noProxy && excluded(*host, *noProxy)) {
    return std::nullopt;
  }
  std::optional<std::string> proxy;
  if (lowered(*scheme) == "http") {
    // Not HTTP_PROXY: a web server's CGI programs get that from a request's "Proxy:" header.
    proxy = variables("http_proxy");
  } else {
    const std::string name = lowered(*scheme) + "_proxy";
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    proxy = variables(name);
    if (!proxy) proxy = variables(upper);
  }
  if (!proxy) proxy = firstSet(variables, {"all_proxy", "ALL_PROXY"});
  if (!proxy || proxy->empty()) return std::nullopt;
  return spelledOut(*proxy);
}

}  // namespace varno
