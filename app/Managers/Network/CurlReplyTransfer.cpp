#include "Managers/Network/CurlReplyTransfer.hpp"

#include <algorithm>
#include <utility>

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
  std::string text = tooLarge      ? "The reply is larger than the application accepts."
                     : *errorText_ ? std::string(errorText_)
                                   : std::string(curl_easy_strerror(result));
  finish(std::nullopt, HTTPRequestError(HTTPRequestError::Kind::failed, text));
}

void CurlReplyTransfer::expired() {
  finish(std::nullopt,
         stop_.stop_requested() ? HTTPRequestError::cancelled() : HTTPRequestError::timedOut());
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
