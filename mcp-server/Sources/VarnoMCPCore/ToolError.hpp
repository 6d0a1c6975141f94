#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"

namespace varno {

// A tool call that ends in a JSON-RPC error. message() is the text the agent sees (what() is the
// same text, cut at a NUL character should an argument echoed in it hold one).
class ToolError : public std::runtime_error {
 public:
  // -32602: a required argument is missing or invalid.
  static constexpr std::int64_t invalidParams = kInvalidParamsCode;
  // -32000: a store or harvest operation failed.
  static constexpr std::int64_t operationFailed = -32000;
  // 404: the skill or rule does not exist.
  static constexpr std::int64_t notFound = 404;

  ToolError(std::int64_t code, const std::string& message)
      : std::runtime_error(message), code_(code), message_(message) {}

  std::int64_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::int64_t code_;
  std::string message_;
};

}  // namespace varno
