/*
 * Answers questions about URLs by handing them to libcurl's own parser, so that these checks read
 * a URL by the same rules as the transfers do. Each function works on a fresh handle, shares no
 * state with the others, and reports a failed parse as an empty optional instead of throwing.
 * Texts that libcurl allocates are copied into a std::string and freed by CurlText.
 */
#include "QuorlMCP/Http/EndpointURL.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "QuorlMCP/Http/CurlGlobal.hpp"
#include "QuorlMCP/Http/CurlURLHandles.hpp"

namespace varno {

std::optional<std::string> urlScheme(const std::string& text) {
  ensureCurlGlobalInit();
  CurlURLHandle url(curl_url());
  if (!url) return std::nullopt;
  // The flag admits schemes libcurl has no support for, so a well-formed URL of another kind still
  // yields its scheme and isHTTPURL() can turn it down by name.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
    return std::nullopt;
  }
  CurlText owned(scheme);
  return std::string(scheme);
}

std::optional<std::string> urlHost(const std::string& text) {
  ensureCurlGlobalInit();
  CurlURLHandle url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  // A URL that parses but has no host, as a mailto one, ends here too.
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
  CurlText owned(host);
  return std::string(host);
}

std::optional<std::string> urlOrigin(const std::string& base, const std::string& reference) {
  ensureCurlGlobalInit();
  CurlURLHandle url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Setting a URL on a handle that holds one resolves it as a relative reference.
  if (!reference.empty() && curl_url_set(url.get(), CURLUPART_URL, reference.c_str(),
                                         CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    CurlText owned(text);
    std::string value(text);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // have.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value;
  };
  const auto scheme = part(CURLUPART_SCHEME, 0);
  const auto host = part(CURLUPART_HOST, 0);
  // The flag fills in the scheme's default, so an https URL without a port gives 443 and equals
  // one that spells it out. For a scheme with no known default the port stays empty and is left
  // out of the result.
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) return std::nullopt;
  return *scheme + "://" + *host + (port ? ":" + *port : std::string());
}

std::optional<std::string> resolvedURL(const std::string& base, const std::string& reference) {
  ensureCurlGlobalInit();
  CurlURLHandle url(curl_url());
  if (!url) return std::nullopt;
  // Setting a URL on a handle that holds one resolves it as a relative reference.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  CurlText owned(text);
  return std::string(text);
}

bool isHTTPURL(const std::string& text) {
  // Comparing with lower-case names is enough, as libcurl hands the scheme back in lower case.
  const auto scheme = urlScheme(text);
  return scheme && (*scheme == "http" || *scheme == "https");
}

}  // namespace varno
