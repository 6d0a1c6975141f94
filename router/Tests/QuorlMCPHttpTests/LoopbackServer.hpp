#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varno::testing {

// A cpp-httplib server on 127.0.0.1 with a free port, standing in for a remote MCP server in
// what a real one will not do. Handlers record each request; stalled handlers wait until the
// test ends, so the server always stops.
class LoopbackServer {
 public:
  struct Request {
    httplib::Headers headers;
    std::string body;
    std::string path;
  };

  LoopbackServer() {
    server_.Get("/ready", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // One answered request shows the server's worker threads are all there, so tests that
    // count threads start from a settled figure.
    httplib::Client client("127.0.0.1", port_);
    for (int attempt = 0; attempt < 100 && !client.Get("/ready"); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~LoopbackServer() {
    releaseStalls();
    server_.stop();
    thread_.join();
  }

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/mcp") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void record(const httplib::Request& request) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({request.headers, request.body, request.path});
    }
    changed_.notify_all();
  }

  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Waits (up to a generous bound) until `count` requests have been recorded.
  bool waitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return requests_.size() >= count; });
  }

  // Blocks the calling handler until the test ends; returns early when released.
  void stall() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
  }

  void releaseStalls() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  bool released_ = false;
};

// The value of a request header (names compare without case), or empty when absent.
inline std::string headerValue(const httplib::Headers& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// Threads of this process right now.
inline std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

}  // namespace varno::testing
