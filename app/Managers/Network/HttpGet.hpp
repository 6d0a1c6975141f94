#pragma once

#include <string>

namespace varno {

// The reply to one GET: its final status (after redirects) and its whole body.
struct HttpReply {
  long status = 0;
  std::string body;
};

// Plain GET requests to outside services (registries, search services). Blocking; safe to call
// from any thread, several at once. A request that gets no reply (no connection, a time limit,
// the service shutting down) throws HTTPRequestError; a reply of any status is returned.
class HttpGet {
 public:
  virtual ~HttpGet() = default;
  virtual HttpReply get(const std::string& url) = 0;
};

}  // namespace varno
