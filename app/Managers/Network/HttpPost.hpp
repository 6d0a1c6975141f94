#pragma once

#include <string>
#include <vector>

#include "Managers/Network/HttpGet.hpp"
#include "Managers/Network/HttpRequestLimits.hpp"

namespace varno {

struct HttpHeader {
  std::string name;
  std::string value;
};

// One POST: its address, its own headers (sent in this order), its body as raw bytes, and its
// limits.
struct HttpPostRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  HttpRequestLimits limits;
};

// POST requests to outside services (the feedback service). Blocking; safe to call from any
// thread, several at once. A request that gets no reply (no connection, a limit passed, the
// service shutting down) throws HTTPRequestError; a reply of any status is returned.
class HttpPost {
 public:
  virtual ~HttpPost() = default;
  virtual HttpReply post(const HttpPostRequest& request) = 0;
};

}  // namespace varno
