/*
 * Has libcurl parse a text as a URL to learn its scheme, from which the http and https check is
 * decided.
 */
#include "QuorlMCP/EndpointURL.hpp"

#include <curl/curl.h>

#include <memory>

#include "QuorlMCP/CurlGlobal.hpp"

namespace varno {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::optional<std::string> urlScheme(const std::string& text) {
  ensureCurlGlobalInit();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // The flag admits schemes libcurl cannot transfer; as no default scheme is set,
  // "example.com/mcp" fails here.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
    return std::nullopt;
  }
  // The caller owns what curl_url_get returns; it is freed after the return value has copied it.
  std::unique_ptr<char, CurlTextDeleter> owned(scheme);
  return std::string(scheme);
}

bool isHTTPURL(const std::string& text) {
  const auto scheme = urlScheme(text);
  return scheme && (*scheme == "http" || *scheme == "https");
}

}  // namespace varno
