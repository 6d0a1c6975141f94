#pragma once

#include <string>

#include "Managers/Network/HttpPost.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"

namespace varno {

// POST requests as transfers on a libcurl loop of their own: http and https only, redirects
// not followed (a body meant for one service never travels to another), the request's headers
// in their order after "User-Agent", the body sent as it is, each request held to its limits.
// Going away ends the requests in flight at once (they throw HTTPRequestError::cancelled).
class CurlHttpPost final : public HttpPost {
 public:
  explicit CurlHttpPost(std::string userAgent = defaultUserAgent());
  ~CurlHttpPost() override;

  // The application's requester, made on first use and ended when the program ends.
  static CurlHttpPost& shared();
  // "Varno/<version>".
  static std::string defaultUserAgent();

  // Throws HTTPRequestError: failed (also for an address that is not http or https, and for a
  // header name or value that would break the request's head), timedOut or cancelled.
  HttpReply post(const HttpPostRequest& request) override;

 private:
  class Transfer;

  std::string userAgent_;
  CurlTransferLoop loop_;
};

}  // namespace varno
