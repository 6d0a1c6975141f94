#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// An MCP program's standard output: JSON-RPC responses and notifications, one compact line
// each. Requests finish on many threads (and a reload may notify from another), so every line is
// built whole in memory and written under one lock: two lines never interleave, whatever their
// size.
class StdioResponseWriter {
 public:
  explicit StdioResponseWriter(int fd) : fd_(fd) {}
  StdioResponseWriter(const StdioResponseWriter&) = delete;
  StdioResponseWriter& operator=(const StdioResponseWriter&) = delete;

  // A response that cannot be encoded (a non-finite number, text that is not UTF-8) is sent as
  // an error for the same id (kInternalErrorCode, answerNotEncodedText) and logged, so no
  // request waits for an answer that never comes; a notification that cannot be encoded is
  // logged and not sent. A closed output loses the line.
  void sendResponse(const JSONRPCID& id, std::optional<AnyCodable> result,
                    std::optional<JSONRPCError> error = std::nullopt);
  void sendNotification(const std::string& method, std::optional<AnyCodable> params = std::nullopt);

  // For the end of the program: every line from now on is dropped, and the call returns once
  // the line being written, if any, is whole, so a reader never gets half a line. (Only a
  // reader that stays and never reads can hold it up; a reader that is gone ends the write.)
  void closeAfterCurrentLine();

  // The error text of an answer that could not be encoded, `reason` being the encoder's.
  static std::string answerNotEncodedText(std::string_view reason);

  void sendResult(const JSONRPCID& id, AnyCodable result) { sendResponse(id, std::move(result)); }
  void sendError(const JSONRPCID& id, std::int64_t code, std::string message) {
    sendResponse(id, std::nullopt, JSONRPCError(code, std::move(message)));
  }

 private:
  void writeLine(const std::string& line);

  int fd_;
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace varno
