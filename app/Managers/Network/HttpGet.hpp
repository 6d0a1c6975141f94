#pragma once

#include <stop_token>
#include <string>

#include "Managers/Network/HttpRequestLimits.hpp"

namespace varno {

// The reply to one GET: its final status (after redirects) and its whole body.
struct HttpReply {
  long status = 0;
  std::string body;
};

// Plain GET requests to outside services (registries, search services, icons). Blocking; safe to
// call from any thread, several at once. A request that gets no reply (no connection, one of its
// limits, a stop asked through its token, the service shutting down) throws HTTPRequestError; a
// reply of any status is returned.
class HttpGet {
 public:
  virtual ~HttpGet() = default;

  // With the default limits: 60 s in all, replies up to 32 MiB.
  HttpReply get(const std::string& url) { return get(url, HttpRequestLimits{}, {}); }
  // `stop` ends the request early (HTTPRequestError::cancelled) when a stop is asked through it.
  virtual HttpReply get(const std::string& url, const HttpRequestLimits& limits,
                        std::stop_token stop) = 0;
};

}  // namespace varno
