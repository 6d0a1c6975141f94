#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace varno {

// The one sentence a user reads when a request to an outside service gets no usable answer,
// naming the host it went to. libcurl's own words ("Failed to connect to 127.0.0.1 port 9 after
// 0 ms: …") mean nothing to most users; callers keep them for the log.
class NetworkFailureText {
 public:
  // The host of an absolute URL as written (without port or user), else empty.
  static std::string hostOf(const std::string& url);
  // Why a transfer ended without a reply, by libcurl's result code.
  static std::string forTransfer(CURLcode result, std::string_view host);
  // A time limit of the request passed.
  static std::string forTimeout(std::string_view host);
  // The reply was larger than the request accepts.
  static std::string forTooLarge(std::string_view host);
  // The proxy `variable` names cannot be used, so nothing was sent.
  static std::string forUnusableProxy(std::string_view variable, std::string_view host);
  // A reply came with a status outside 200–299.
  static std::string forStatus(long status, std::string_view host);
};

}  // namespace varno
