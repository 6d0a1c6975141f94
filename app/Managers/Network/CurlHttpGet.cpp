#include "Managers/Network/CurlHttpGet.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

#ifndef VARNO_VERSION
#define VARNO_VERSION "0"
#endif

namespace varno {
namespace {

constexpr long kMaxRedirects = 20;

}  // namespace

class CurlHttpGet::Transfer final : public CurlTransferLoop::Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(const std::string& url, const std::string& userAgent, const HttpRequestLimits& limits,
           std::stop_token stop)
      : url_(url),
        userAgent_(userAgent),
        limits_(limits),
        stop_(std::move(stop)),
        started_(Clock::now()),
        lastData_(started_) {
    handle_ = curl_easy_init();
    if (!handle_)
      throw HTTPRequestError(HTTPRequestError::Kind::failed, "libcurl is not available");
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Every encoding this libcurl can undo.
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_.c_str());
    // A declared length past the limit fails before the body is read; the body callback holds
    // the limit for replies that declare none (or understate it).
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits_.maxBodyBytes));
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderBytes);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  }
  ~Transfer() override { curl_easy_cleanup(handle_); }

  CURL* easyHandle() const override { return handle_; }

  // Asked on the loop's thread after every turn, like the data callbacks that move lastData_.
  Clock::time_point deadline() const override {
    // Any moment already past will do; the start keeps the loop's arithmetic far from overflow.
    if (stop_.stop_requested()) return started_;
    Clock::time_point deadline = started_ + limits_.total;
    if (limits_.withoutData) deadline = std::min(deadline, lastData_ + *limits_.withoutData);
    return deadline;
  }

  void completed(CURLcode result) override {
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
      finish(HttpReply{status, std::move(body_)}, std::nullopt);
      return;
    }
    const bool tooLarge = tooLarge_ || result == CURLE_FILESIZE_EXCEEDED;
    std::string text = tooLarge      ? "The reply is larger than the application accepts."
                       : *errorText_ ? std::string(errorText_)
                                     : std::string(curl_easy_strerror(result));
    finish(std::nullopt, HTTPRequestError(HTTPRequestError::Kind::failed, text));
  }
  void expired() override {
    finish(std::nullopt,
           stop_.stop_requested() ? HTTPRequestError::cancelled() : HTTPRequestError::timedOut());
  }
  void abandoned() override { finish(std::nullopt, HTTPRequestError::cancelled()); }

  HttpReply wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return reply_ || failure_; });
    if (failure_) throw *failure_;
    return std::move(*reply_);
  }

 private:
  static size_t onHeaderBytes(char*, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->lastData_ = Clock::now();
    return size * count;
  }

  static size_t onBodyBytes(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    transfer.lastData_ = Clock::now();
    if (transfer.body_.size() + bytes > transfer.limits_.maxBodyBytes) {
      transfer.tooLarge_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    transfer.body_.append(data, bytes);
    return bytes;
  }

  void finish(std::optional<HttpReply> reply, std::optional<HTTPRequestError> failure) {
    {
      std::lock_guard lock(mutex_);
      reply_ = std::move(reply);
      failure_ = std::move(failure);
    }
    ended_.notify_all();
  }

  const std::string url_;
  const std::string userAgent_;
  const HttpRequestLimits limits_;
  const std::stop_token stop_;
  const Clock::time_point started_;
  CURL* handle_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  // Loop thread only, until finish().
  Clock::time_point lastData_;
  std::string body_;
  bool tooLarge_ = false;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<HttpReply> reply_;
  std::optional<HTTPRequestError> failure_;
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
