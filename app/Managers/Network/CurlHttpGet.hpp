#pragma once

#include <string>

#include "Managers/Network/HttpGet.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"

namespace varno {

// GET requests as transfers on a libcurl loop of their own: redirects followed (http and https
// only), compressed replies accepted, one "User-Agent" header and no other, each request bounded
// by its limits. Nothing of a request is kept for later ones (no cookies, no cache). Going away
// ends the requests in flight at once (they throw HTTPRequestError::cancelled), so the
// application never waits for the network at exit.
class CurlHttpGet final : public HttpGet {
 public:
  explicit CurlHttpGet(std::string userAgent = defaultUserAgent());
  ~CurlHttpGet() override;

  // The application's requester, made on first use and ended when the program ends.
  static CurlHttpGet& shared();
  // "Varno/<version>".
  static std::string defaultUserAgent();

  using HttpGet::get;
  // Throws HTTPRequestError: failed (for an address that is not http or https, and for a body
  // past the limit, too), timedOut or cancelled.
  HttpReply get(const std::string& url, const HttpRequestLimits& limits,
                std::stop_token stop) override;

 private:
  class Transfer;

  std::string userAgent_;
  CurlTransferLoop loop_;
};

}  // namespace varno
