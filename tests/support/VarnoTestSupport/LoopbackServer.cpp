/*
 * Runs an HTTP server on a thread of its own for the life of the object. A pre-routing handler
 * answers GET requests from replies_, which tests may change while the server runs, and leaves the
 * rest to the routes registered on the server. Worker threads and the test share the replies, the
 * request log and released_ under mutex_; changed_ announces both a new log entry and the release
 * of stalled handlers.
 */
#include "VarnoTestSupport/LoopbackServer.hpp"

#include <chrono>
#include <filesystem>

namespace varno::testing {

LoopbackServer::LoopbackServer() {
  server_.Get("/ready", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  // This runs before routes are matched, so a canned reply wins over a GET route with the same
  // path.
  server_.set_pre_routing_handler([this](const httplib::Request& request,
                                         httplib::Response& response) {
    if (request.method != "GET") return httplib::Server::HandlerResponse::Unhandled;
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      const auto found = replies_.find(request.path);
      if (found == replies_.end()) return httplib::Server::HandlerResponse::Unhandled;
      // Copied so that the responder runs without the lock: it may call stall() or requests(),
      // which take mutex_ themselves.
      responder = found->second;
    }
    record(request);
    const Reply reply = responder(requestOf(request));
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding here, before the thread starts, means port_ is set by the time anything can ask for
  // url().
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // One answered request shows the server's worker threads are all there, so tests that
  // count threads start from a settled figure.
  httplib::Client client("127.0.0.1", port_);
  // At most 100 tries with 20 ms between them, so about 2 seconds of sleep; after that the
  // constructor returns even without an answer.
  for (int attempt = 0; attempt < 100 && !client.Get("/ready"); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackServer::~LoopbackServer() {
  // Must come before the stop: a stalled handler keeps its worker thread busy, and the join would
  // wait for it, up to the 60 seconds stall() allows.
  releaseStalls();
  server_.stop();
  thread_.join();
}

void LoopbackServer::reply(const std::string& path, Reply reply) {
  this->reply(path, [reply = std::move(reply)](const Request&) { return reply; });
}

void LoopbackServer::reply(const std::string& path, Responder responder) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(responder);
}

LoopbackServer::Request LoopbackServer::requestOf(const httplib::Request& request) {
  // The target still has the query, undecoded: "/search?q=a%20b" gives "q=a%20b", and a target
  // without "?" gives an empty query.
  const auto question = request.target.find('?');
  return Request{request.headers, request.body, request.path, request.method,
                 question == std::string::npos ? std::string()
                                               : request.target.substr(question + 1)};
}

void LoopbackServer::record(const httplib::Request& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(requestOf(request));
  }
  changed_.notify_all();
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackServer::queries(const std::string& path) {
  std::vector<std::string> result;
  for (const auto& request : requests()) {
    if (request.path == path) result.push_back(request.query);
  }
  return result;
}

bool LoopbackServer::waitForRequests(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The count covers the whole log, not just what comes after the call: with three requests
  // logged, waiting for 3 returns at once. After 20 seconds the result is false.
  return changed_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return requests_.size() >= count; });
}

void LoopbackServer::stall() {
  std::unique_lock lock(mutex_);
  // released_ is never set back, so once stalls are released a later call returns immediately.
  changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
}

void LoopbackServer::releaseStalls() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

std::string headerValue(const httplib::Headers& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

std::size_t threadCount() {
  std::size_t count = 0;
  // Linux keeps one directory here for each thread, the calling one included, so a single-threaded
  // process gives 1.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

}  // namespace varno::testing
