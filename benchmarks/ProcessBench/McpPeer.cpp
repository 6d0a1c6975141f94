/*
 * Drives a program under measurement over line-based JSON-RPC on its standard input and output.
 * request() sends one message and keeps calling readOne() until the answer with its id comes. On
 * the way readOne() stamps each line's arrival and stores notifications, which awaitNotification()
 * later searches. Reading happens only inside these waits, so a line is stamped when it is read,
 * not when the program wrote it.
 */
#include "ProcessBench/McpPeer.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {

McpPeer::McpPeer(BenchProcess& process, std::chrono::milliseconds waitLimit)
    : process_(process), waitLimit_(waitLimit) {}

AnyCodable McpPeer::initialize() {
  return request("initialize",
                 {{"protocolVersion", "2025-06-18"},
                  {"capabilities", AnyCodable::object()},
                  {"clientInfo", {{"name", "varno-process-bench"}, {"version", "1.0.0"}}}});
}

void McpPeer::sendInitialized() {
  process_.writeLine(compactJson({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
}

std::optional<AnyCodable> McpPeer::readOne(Clock::time_point deadline) {
  std::optional<std::string> line;
  try {
    line = process_.readLine(deadline);
  } catch (const std::runtime_error& error) {
    throw Failure(error.what());
  }
  if (!line) throw Failure("no answer within " + std::to_string(waitLimit_.count()) + " ms");
  const auto arrived = Clock::now();
  // Taken before parseJson so that a long answer's parsing stays out of the measured time;
  // request() copies it to lastAnswerArrived_ only for the matching answer.
  lastLineArrived_ = arrived;
  AnyCodable message;
  try {
    message = parseJson(*line);
  } catch (const JsonParseError&) {
    return std::nullopt;  // not JSON-RPC: some programs log to standard output
  }
  if (!message.is_object()) return std::nullopt;
  if (message.contains("method")) {
    if (!message.contains("id") && message["method"].is_string()) {
      notifications_.push_back({message["method"].get<std::string>(), arrived});
    }
    return std::nullopt;  // a notification, or a request of the server's that we do not serve
  }
  return message;
}

AnyCodable McpPeer::request(std::string_view method, const AnyCodable& params) {
  const std::int64_t id = nextId_++;
  process_.writeLine(compactJson(
      {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}, {"params", params}}));
  // One deadline covers the whole wait, so a program that keeps logging lines cannot extend it;
  // readOne() throws once it has passed, which is what ends the loop.
  const auto deadline = Clock::now() + waitLimit_;
  for (;;) {
    auto message = readOne(deadline);
    if (!message || !message->contains("id") || (*message)["id"] != id) continue;
    lastAnswerArrived_ = lastLineArrived_;
    if (message->contains("error")) {
      throw Failure(std::string(method) + " failed: " + compactJson((*message)["error"]));
    }
    AnyCodable result = (*message)["result"];
    if (method == "tools/call" && result.is_object() && result.value("isError", false)) {
      throw Failure("the tool answered an error: " + compactJson(result));
    }
    return result;
  }
}

McpPeer::Clock::time_point McpPeer::awaitNotification(std::string_view method,
                                                      Clock::time_point since) {
  const auto deadline = Clock::now() + waitLimit_;
  for (;;) {
    // Stored notifications are searched first, since request() may already have read the awaited
    // one. They are never removed, so `since` is what keeps an earlier one of the same method from
    // matching.
    for (const auto& notification : notifications_) {
      if (notification.method == method && notification.arrived >= since) {
        return notification.arrived;
      }
    }
    readOne(deadline);
  }
}

}  // namespace varno
