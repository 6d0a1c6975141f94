#include "Managers/Network/CurlHttpGet.hpp"

#include <memory>
#include <utility>

#include "Managers/Network/CurlReplyTransfer.hpp"
#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

#ifndef VARNO_VERSION
#define VARNO_VERSION "0"
#endif

namespace varno {
namespace {

constexpr long kMaxRedirects = 20;

}  // namespace

class CurlHttpGet::Transfer final : public CurlReplyTransfer {
 public:
  Transfer(const std::string& url, const std::string& userAgent, const HttpRequestLimits& limits,
           std::stop_token stop)
      : CurlReplyTransfer(limits, std::move(stop)), url_(url), userAgent_(userAgent) {
    CURL* handle = this->handle();
    curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Every encoding this libcurl can undo.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent_.c_str());
    // A declared length past the limit fails before the body is read; the body callback holds
    // the limit for replies that declare none (or understate it).
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderBytes);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  }

 private:
  static size_t onHeaderBytes(char*, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->noteActivity();
    return size * count;
  }

  const std::string url_;
  const std::string userAgent_;
};

CurlHttpGet::CurlHttpGet(std::string userAgent) : userAgent_(std::move(userAgent)) {}

CurlHttpGet::~CurlHttpGet() { loop_.stop(); }

CurlHttpGet& CurlHttpGet::shared() {
  static CurlHttpGet requester;
  return requester;
}

std::string CurlHttpGet::defaultUserAgent() { return std::string("Varno/") + VARNO_VERSION; }

HttpReply CurlHttpGet::get(const std::string& url, const HttpRequestLimits& limits,
                           std::stop_token stop) {
  if (!isHTTPURL(url)) {
    throw HTTPRequestError(HTTPRequestError::Kind::failed,
                           "Only http and https addresses can be requested: " + url);
  }
  if (stop.stop_requested()) throw HTTPRequestError::cancelled();
  auto transfer = std::make_shared<Transfer>(url, userAgent_, limits, stop);
  // A stop asked from another thread moves the transfer's deadline; the loop sees it at its next
  // turn, which this brings forward.
  std::stop_callback wakeOnStop(stop, [this] { loop_.wake(); });
  loop_.add(transfer);
  return transfer->wait();
}

}  // namespace varno
