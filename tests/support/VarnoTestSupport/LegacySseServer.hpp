#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoTestSupport/LoopbackServer.hpp"

namespace varno::testing {

// A remote MCP server of the older HTTP+SSE kind on 127.0.0.1: a GET of /sse opens an event
// stream whose first event ("endpoint") names where messages go; a message POSTed to /messages
// (where the default endpoint leads) is answered with 202, and the answer to a request comes as a
// "message" event on the stream; a POST anywhere else gets 404. It answers the handshake and offers
// one tool, ping, which answers "pong". Every GET and POST is logged with its headers
// (loopback().requests()).
class LegacySseServer {
 public:
  // The result for a request (its method and params), or none to answer with an error.
  using Answer =
      std::function<std::optional<AnyCodable>(const std::string& method, const AnyCodable& params)>;

  // `endpoint`: the endpoint event's text, as the stream sends it (relative or absolute).
  explicit LegacySseServer(std::string endpoint = "/messages?sessionId=s-1");
  ~LegacySseServer();
  LegacySseServer(const LegacySseServer&) = delete;
  LegacySseServer& operator=(const LegacySseServer&) = delete;

  // The event stream's URL.
  std::string url() const { return loopback_.url("/sse"); }
  LoopbackServer& loopback() { return loopback_; }

  // Replaces the default answers (handshake, ping).
  void answer(Answer answer);
  // Sends `message` as a "message" event on the open stream.
  void push(const std::string& message);
  // Ends the open stream as if the server went away.
  void endStream();
  // Takes requests of `method` (202) and never answers them.
  void leaveUnanswered(std::string method);
  // Ends the stream right after the next answer to `method` (a restart, a proxy cutting the
  // stream); the stream opened next stays.
  void endStreamAfterAnswering(std::string method);

  static std::optional<AnyCodable> defaultAnswer(const std::string& method,
                                                 const AnyCodable& params);

 private:
  const std::string endpoint_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;
  Answer answer_;
  bool ending_ = false;
  std::optional<std::string> endAfterAnswering_;
  std::optional<std::string> unanswered_;
  std::atomic<bool> stopping_ = false;
  // Last, so it is gone first: its handler threads use everything above until it has stopped.
  LoopbackServer loopback_;
};

}  // namespace varno::testing
