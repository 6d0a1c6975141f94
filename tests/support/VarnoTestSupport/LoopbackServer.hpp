#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varno::testing {

// A cpp-httplib server on 127.0.0.1 with a free port, standing in for the outside HTTP services
// (remote MCP servers, registries, search services). Canned replies answer GET requests by path;
// other requests go to the handlers a test registers on server(). Every request answered by a
// canned reply is logged, and handlers may log theirs with record(). Stalled handlers wait until
// the test ends, so the server always stops.
class LoopbackServer {
 public:
  struct Request {
    httplib::Headers headers;
    std::string body;
    std::string path;
    std::string method;
    std::string query;  // the raw query text after "?", as sent
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
  };
  using Responder = std::function<Reply(const Request&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/mcp") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // GET requests for `path` get this reply (or the responder's), replacing an earlier one.
  void reply(const std::string& path, Reply reply);
  void reply(const std::string& path, Responder responder);

  void record(const httplib::Request& request);
  // Every logged request, in order of arrival.
  std::vector<Request> requests();
  // The raw queries of the logged requests for `path`.
  std::vector<std::string> queries(const std::string& path);

  // Waits (up to a generous bound) until `count` requests have been logged.
  bool waitForRequests(std::size_t count);

  // Blocks the calling handler until the test ends; returns early when released.
  void stall();
  void releaseStalls();

 private:
  static Request requestOf(const httplib::Request& request);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::map<std::string, Responder> replies_;
  bool released_ = false;
};

// The value of a request header (names compare without case), or empty when absent.
std::string headerValue(const httplib::Headers& headers, const std::string& name);

// Threads of this process right now.
std::size_t threadCount();

}  // namespace varno::testing
