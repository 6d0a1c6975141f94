/*
 * Reads and builds URLs on a libcurl URL handle. Both parse and withQuery start from parsed, which
 * returns an owned handle or null, and copy results out through part. Percent-encoding is done
 * here, so withQuery gives curl a query that is already encoded.
 */
#include "Support/UrlText.hpp"

#include <curl/curl.h>

#include <memory>

#include "QuorlMCP/Http/CurlGlobal.hpp"

namespace varno::urlText {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

Url parsed(const std::string& text) {
  ensureCurlGlobalInit();
  Url url(curl_url());
  // The flag admits schemes curl has no transfer support for; a text with no scheme is still
  // refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK) {
    return nullptr;
  }
  return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  // curl allocated the text, so it is copied before curl_free gives it back.
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<Parts> parse(const std::string& text) {
  const auto url = parsed(text);
  if (!url) return std::nullopt;
  Parts parts;
  parts.scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  parts.host = part(url.get(), CURLUPART_HOST);
  // An empty host counts as none, so callers need only test the optional.
  if (parts.host && parts.host->empty()) parts.host.reset();
  parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
  return parts;
}

std::string percentEncode(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so the shift below gives an index from 0 to 15: byte 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || alsoKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string encodeQueryComponent(std::string_view text) { return percentEncode(text, ":@/?"); }

std::optional<std::string> withQuery(
    const std::string& base, const std::vector<std::pair<std::string, std::string>>& items) {
  const auto url = parsed(base);
  if (!url) return std::nullopt;
  std::string query;
  for (const auto& [name, value] : items) {
    if (!query.empty()) query += '&';
    query += encodeQueryComponent(name) + '=' + encodeQueryComponent(value);
  }
  // A null part removes the query, so an empty item list also clears the one base had.
  if (curl_url_set(url.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  return part(url.get(), CURLUPART_URL);
}

}  // namespace varno::urlText
