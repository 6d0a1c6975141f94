#include "Managers/Network/CurlReplyTransfer.hpp"

#include <algorithm>
#include <utility>

#include "QuorlMCP/Http/NetworkFailureText.hpp"

namespace varno {

CurlReplyTransfer::CurlReplyTransfer(const HttpRequestLimits& limits, std::stop_token stop)
    : limits_(limits), stop_(std::move(stop)), started_(Clock::now()), lastActivity_(started_) {
  handle_ = curl_easy_init();
  if (!handle_) throw HTTPRequestError(HTTPRequestError::Kind::failed, "libcurl is not available");
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlReplyTransfer::onBodyBytes);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
}

CurlReplyTransfer::~CurlReplyTransfer() { curl_easy_cleanup(handle_); }

CurlReplyTransfer::Clock::time_point CurlReplyTransfer::deadline() const {
  // Any moment already past will do; the start keeps the loop's arithmetic far from overflow.
  if (stop_.stop_requested()) return started_;
  Clock::time_point deadline = started_ + limits_.total;
  if (limits_.withoutData) deadline = std::min(deadline, lastActivity_ + *limits_.withoutData);
  return deadline;
}

void CurlReplyTransfer::completed(CURLcode result) {
  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    finish(HttpReply{status, std::move(body_)}, std::nullopt);
    return;
  }
  const bool tooLarge = tooLarge_ || result == CURLE_FILESIZE_EXCEEDED;
  const std::string host = lastHost();
  // The screens show the sentence. libcurl's own words ride along for a log: many requests
  // (icons, the featured list) fail quietly by design, so the transfer logs nothing itself.
  std::string text = tooLarge ? NetworkFailureText::forTooLarge(host)
                              : NetworkFailureText::forTransfer(result, host);
  finish(std::nullopt,
         HTTPRequestError(HTTPRequestError::Kind::failed, text,
                          *errorText_ ? std::string(errorText_) : curl_easy_strerror(result)));
}

void CurlReplyTransfer::expired() {
  if (stop_.stop_requested()) {
    finish(std::nullopt, HTTPRequestError::cancelled());
    return;
  }
  finish(std::nullopt, HTTPRequestError(HTTPRequestError::Kind::timedOut,
                                        NetworkFailureText::forTimeout(lastHost())));
}

std::string CurlReplyTransfer::lastHost() const {
  // The address of the last hop, so a redirect that fails names where it went.
  char* url = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
  return NetworkFailureText::hostOf(url);
}

void CurlReplyTransfer::abandoned() { finish(std::nullopt, HTTPRequestError::cancelled()); }

HttpReply CurlReplyTransfer::wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return reply_ || failure_; });
  if (failure_) throw *failure_;
  return std::move(*reply_);
}

size_t CurlReplyTransfer::onBodyBytes(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<CurlReplyTransfer*>(self);
  const size_t bytes = size * count;
  transfer.noteActivity();
  if (transfer.body_.size() + bytes > transfer.limits_.maxBodyBytes) {
    transfer.tooLarge_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  transfer.body_.append(data, bytes);
  return bytes;
}

void CurlReplyTransfer::finish(std::optional<HttpReply> reply,
                               std::optional<HTTPRequestError> failure) {
  {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    failure_ = std::move(failure);
  }
  ended_.notify_all();
}

}  // namespace varno
