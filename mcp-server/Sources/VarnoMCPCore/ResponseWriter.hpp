#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/JSONRPCID.hpp"
#include "QuorlMCP/JSONRPCMessages.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"

namespace varno {

// Writes response lines to the client. Requests are answered from many threads at once; each
// line goes out whole under one lock, so lines never interleave.
class ResponseWriter {
 public:
  explicit ResponseWriter(int fd) : fd_(fd) {}

  // One JSON-RPC response (result or error) as one compact line. A response that cannot be
  // encoded (a non-finite number) is dropped silently; a closed output loses the line.
  void sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                    std::optional<JSONRPCError> error = std::nullopt);

  void sendResult(const JSONRPCID& id, AnyCodable result) { sendResponse(id, std::move(result)); }
  void sendError(const JSONRPCID& id, std::int64_t code, std::string message) {
    sendResponse(id, std::nullopt, JSONRPCError(code, std::move(message)));
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// The result of every successful tool call: one text block, not an error.
AnyCodable textResult(std::string_view text);

}  // namespace varno
