/*
 * Performs one blocking GET with libcurl and returns the status and body. The callback collects
 * the body into a local Body and stops the transfer once the limit would be passed. After a failed
 * transfer, get() logs libcurl's detail and throws a sentence for the user, so callers see either
 * a complete response or an exception.
 */
#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Updates/FeedFetcher.hpp"
#include "QuorlMCP/Http/CurlGlobal.hpp"
#include "QuorlMCP/Http/NetworkFailureText.hpp"

namespace varno {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;

struct Body {
  std::string text;
  bool tooLarge = false;
};

// libcurl calls this once per received chunk. Returning fewer bytes than it was handed makes
// libcurl abort the transfer with a write error, and tooLarge lets get() tell that abort from
// other failures. A body of exactly 1,048,576 bytes still passes; one more byte does not.
size_t appendBody(char* data, size_t size, size_t count, void* context) {
  auto& body = *static_cast<Body*>(context);
  const size_t bytes = size * count;
  if (body.text.size() + bytes > kMaxBody) {
    body.tooLarge = true;
    return 0;
  }
  body.text.append(data, bytes);
  return bytes;
}

}  // namespace

FeedFetcher::Response CurlFeedFetcher::get(const std::string& url, std::chrono::seconds timeout) {
  ensureCurlGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw std::runtime_error("the HTTP library could not start a request");
  Body body;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which matters because this runs on a worker
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode result = curl_easy_perform(curl);
  // A status such as 404 still counts as CURLE_OK here, so judging the status is left to the
  // caller.
  if (result != CURLE_OK) {
    // The user reads the sentence; libcurl's own words go to the log.
    const std::string host = NetworkFailureText::hostOf(url);
    appLog("The update feed request to " + (host.empty() ? std::string("a server") : host) +
           " failed: " + (errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
    if (body.tooLarge) throw std::runtime_error(NetworkFailureText::forTooLarge(host));
    throw std::runtime_error(NetworkFailureText::forTransfer(result, host));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return {status, std::move(body.text)};
}

}  // namespace varno
