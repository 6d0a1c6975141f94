#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ProcessBench/BenchProcess.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The client side of one MCP conversation with a program under measurement: one request in
// flight at a time, notifications noted with the time they arrived. Every wait is bounded.
class McpPeer {
 public:
  using Clock = BenchProcess::Clock;

  // Thrown for an error answer, a tool result with isError, a closed program or a wait that
  // ran out; what() says which.
  struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  McpPeer(BenchProcess& process, std::chrono::milliseconds waitLimit);

  // `initialize` with a current protocol version; returns its result.
  AnyCodable initialize();
  // `notifications/initialized`, which some servers wait for before they list every tool.
  void sendInitialized();

  // One request; returns its result. A tools/call result with isError true is a Failure too:
  // a benchmark must time the successful path.
  AnyCodable request(std::string_view method, const AnyCodable& params);

  // When the answer to the last request arrived: before its text was parsed, so what a round
  // trip measures is the program's, never this driver's parsing of a long answer.
  Clock::time_point lastAnswerArrived() const { return lastAnswerArrived_; }

  // Waits until a notification of `method` arrives after `since`; returns its arrival time.
  Clock::time_point awaitNotification(std::string_view method, Clock::time_point since);

 private:
  struct Notification {
    std::string method;
    Clock::time_point arrived;
  };

  // Reads one line and files it; returns the message when it is a response.
  std::optional<AnyCodable> readOne(Clock::time_point deadline);

  BenchProcess& process_;
  std::chrono::milliseconds waitLimit_;
  std::int64_t nextId_ = 1;
  std::vector<Notification> notifications_;
  Clock::time_point lastLineArrived_{};
  Clock::time_point lastAnswerArrived_{};
};

}  // namespace varno
