#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "Managers/Network/HttpGet.hpp"
#include "Managers/Network/HttpRequestLimits.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"

namespace varno {

// What a GET and a POST of the application share once they are on a libcurl loop: the easy
// handle, the reply body collected up to the request's largest body, the deadline (time in all,
// time without data, a stop asked for), and the hand-over of the reply or its failure to the
// thread that waits. A subclass sets its method's options on handle() in its constructor and
// calls noteActivity() from whatever callback sees data move.
class CurlReplyTransfer : public CurlTransferLoop::Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws HTTPRequestError when libcurl cannot make a handle.
  explicit CurlReplyTransfer(const HttpRequestLimits& limits, std::stop_token stop = {});
  ~CurlReplyTransfer() override;
  CurlReplyTransfer(const CurlReplyTransfer&) = delete;
  CurlReplyTransfer& operator=(const CurlReplyTransfer&) = delete;

  CURL* easyHandle() const override { return handle_; }
  // Asked on the loop's thread after every turn, like the callbacks that note activity.
  Clock::time_point deadline() const override;
  void completed(CURLcode result) override;
  void expired() override;
  void abandoned() override;

  // The reply, once the loop is done with the transfer; throws its HTTPRequestError.
  HttpReply wait();

 protected:
  CURL* handle() const { return handle_; }
  const HttpRequestLimits& limits() const { return limits_; }
  // Data moved: the time without data starts again. Loop thread only.
  void noteActivity() { lastActivity_ = Clock::now(); }

 private:
  static size_t onBodyBytes(char* data, size_t size, size_t count, void* self);
  // The host the transfer last went to; empty when libcurl knows no address.
  std::string lastHost() const;
  void finish(std::optional<HttpReply> reply, std::optional<HTTPRequestError> failure);

  const HttpRequestLimits limits_;
  const std::stop_token stop_;
  const Clock::time_point started_;
  CURL* handle_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  // Loop thread only, until finish().
  Clock::time_point lastActivity_;
  std::string body_;
  bool tooLarge_ = false;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<HttpReply> reply_;
  std::optional<HTTPRequestError> failure_;
};

}  // namespace varno
