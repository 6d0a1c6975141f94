#pragma once

#include <chrono>
#include <string>

#include "Managers/Network/HttpGet.hpp"
#include "QuorlMCP/Http/CurlTransferLoop.hpp"

namespace varno {

// GET requests as transfers on a libcurl loop of their own: redirects followed (http and https
// only), compressed replies accepted, one "User-Agent" header and no other, a time limit for
// the whole exchange. Going away ends the requests in flight at once (they throw
// HTTPRequestError::cancelled), so the application never waits for the network at exit.
class CurlHttpGet final : public HttpGet {
 public:
  static constexpr std::chrono::seconds defaultTimeLimit{60};
  // Replies beyond this size fail instead of filling memory.
  static constexpr std::size_t maxBodyBytes = 32 * 1024 * 1024;

  explicit CurlHttpGet(std::string userAgent = defaultUserAgent(),
                       std::chrono::milliseconds timeLimit = defaultTimeLimit);
  ~CurlHttpGet() override;

  // The application's requester, made on first use and ended when the program ends.
  static CurlHttpGet& shared();
  // "Varno/<version>".
  static std::string defaultUserAgent();

  // Throws HTTPRequestError: failed (for an address that is not http or https, too), timedOut
  // or cancelled.
  HttpReply get(const std::string& url) override;

 private:
  class Transfer;

  std::string userAgent_;
  std::chrono::milliseconds timeLimit_;
  CurlTransferLoop loop_;
};

}  // namespace varno
