#include "Managers/Network/CurlHttpPost.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "QuorlMCP/Http/EndpointURL.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

#ifndef VARNO_VERSION
#define VARNO_VERSION "0"
#endif

namespace varno {
namespace {

// A name or value that could end the header line early or start another.
bool postHeaderBreaksLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isPostHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  }
  return true;
}

using PostHeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

PostHeaderList postHeaderList(const std::vector<HttpHeader>& headers) {
  PostHeaderList list(nullptr, &curl_slist_free_all);
  const auto append = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) throw HTTPRequestError(HTTPRequestError::Kind::failed, "Out of memory");
    list.release();
    list.reset(longer);
  };
  for (const auto& header : headers) {
    if (!isPostHeaderName(header.name) || postHeaderBreaksLine(header.value)) {
      throw HTTPRequestError(HTTPRequestError::Kind::failed,
                             "A request header holds a line break or an invalid name.");
    }
    // "Name:" alone would tell libcurl to leave the header out; "Name;" sends it empty.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // libcurl would otherwise hold back a large body until the server says "100 Continue".
  append("Expect:");
  return list;
}

}  // namespace

class CurlHttpPost::Transfer final : public CurlTransferLoop::Transfer {
 public:
  Transfer(const HttpPostRequest& request, const std::string& userAgent)
      : url_(request.url),
        userAgent_(userAgent),
        body_(request.body),
        headers_(postHeaderList(request.headers)),
        limits_(request.limits),
        started_(std::chrono::steady_clock::now()),
        lastActivity_(started_) {
    handle_ = curl_easy_init();
    if (!handle_)
      throw HTTPRequestError(HTTPRequestError::Kind::failed, "libcurl is not available");
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Transfer::onBodyBytes);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  }
  ~Transfer() override { curl_easy_cleanup(handle_); }

  CURL* easyHandle() const override { return handle_; }
  std::chrono::steady_clock::time_point deadline() const override {
    auto deadline = started_ + limits_.total;
    if (limits_.withoutData) deadline = std::min(deadline, lastActivity_ + *limits_.withoutData);
    return deadline;
  }

  void completed(CURLcode result) override {
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
      finish(HttpReply{status, std::move(reply_)}, std::nullopt);
      return;
    }
    std::string text = tooLarge_     ? "The reply is larger than the application accepts."
                       : *errorText_ ? std::string(errorText_)
                                     : std::string(curl_easy_strerror(result));
    finish(std::nullopt, HTTPRequestError(HTTPRequestError::Kind::failed, text));
  }
  void expired() override { finish(std::nullopt, HTTPRequestError::timedOut()); }
  void abandoned() override { finish(std::nullopt, HTTPRequestError::cancelled()); }

  HttpReply wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return result_ || failure_; });
    if (failure_) throw *failure_;
    return std::move(*result_);
  }

 private:
  static size_t onBodyBytes(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (transfer.reply_.size() + bytes > transfer.limits_.maxBodyBytes) {
      transfer.tooLarge_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    transfer.reply_.append(data, bytes);
    return bytes;
  }

  // Any byte sent or received, the head included, pushes the limit without data back.
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (downloaded != transfer.downloaded_ || uploaded != transfer.uploaded_) {
      transfer.downloaded_ = downloaded;
      transfer.uploaded_ = uploaded;
      transfer.lastActivity_ = std::chrono::steady_clock::now();
    }
    return 0;
  }

  void finish(std::optional<HttpReply> reply, std::optional<HTTPRequestError> failure) {
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(reply);
      failure_ = std::move(failure);
    }
    ended_.notify_all();
  }

  const std::string url_;
  const std::string userAgent_;
  const std::string body_;
  const PostHeaderList headers_;
  const HttpRequestLimits limits_;
  const std::chrono::steady_clock::time_point started_;
  CURL* handle_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};

  // Loop thread only, until finish().
  std::string reply_;
  bool tooLarge_ = false;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  std::chrono::steady_clock::time_point lastActivity_;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<HttpReply> result_;
  std::optional<HTTPRequestError> failure_;
};

CurlHttpPost::CurlHttpPost(std::string userAgent) : userAgent_(std::move(userAgent)) {}

CurlHttpPost::~CurlHttpPost() { loop_.stop(); }

CurlHttpPost& CurlHttpPost::shared() {
  static CurlHttpPost requester;
  return requester;
}

std::string CurlHttpPost::defaultUserAgent() { return std::string("Varno/") + VARNO_VERSION; }

HttpReply CurlHttpPost::post(const HttpPostRequest& request) {
  if (!isHTTPURL(request.url)) {
    throw HTTPRequestError(HTTPRequestError::Kind::failed,
                           "Only http and https addresses can be requested: " + request.url);
  }
  auto transfer = std::make_shared<Transfer>(request, userAgent_);
  loop_.add(transfer);
  return transfer->wait();
}

}  // namespace varno
