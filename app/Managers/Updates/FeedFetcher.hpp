#pragma once

#include <chrono>
#include <string>

namespace varno {

// One HTTP GET of the update feed. A small interface so the updater can be tested against any
// server and the application can use libcurl. Blocks; called off the main thread.
class FeedFetcher {
 public:
  struct Response {
    long status = 0;
    std::string body;
  };

  virtual ~FeedFetcher() = default;
  // The response, whatever its status. Throws std::runtime_error whose what() is the sentence a
  // user reads, naming the host, when no response came (no connection, time limit, a body
  // beyond the limit).
  virtual Response get(const std::string& url, std::chrono::seconds timeout) = 0;
};

// FeedFetcher over libcurl: follows redirects, http and https only, at most 1 MiB of body.
class CurlFeedFetcher final : public FeedFetcher {
 public:
  Response get(const std::string& url, std::chrono::seconds timeout) override;
};

}  // namespace varno
