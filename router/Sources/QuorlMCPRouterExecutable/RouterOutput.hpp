#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/JSONRPCID.hpp"
#include "QuorlMCP/JSONRPCMessages.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"

namespace varno {

// The router's standard output: JSON-RPC responses and notifications, one compact line each.
// Requests finish on many threads and a reload notifies from another, so every line is built
// whole in memory and written under one lock: two lines never interleave, whatever their size.
class RouterOutput {
 public:
  explicit RouterOutput(int fd) : fd_(fd) {}

  // A line that cannot be encoded (a non-finite number, text that is not UTF-8) is dropped
  // without a trace; a closed output loses the line.
  void sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                    std::optional<JSONRPCError> error = std::nullopt);
  void sendNotification(const std::string& method, std::optional<AnyCodable> params = std::nullopt);

 private:
  void writeLine(const std::string& line);

  int fd_;
  std::mutex mutex_;
};

// {"content": [{"type": "text", "text": <text>}]}, the answer of every meta-tool; it has no
// "isError" member (only a child's own results carry one).
AnyCodable textResult(std::string_view text);

}  // namespace varno
