#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/JSONRPCMessages.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"

namespace varno {

// JSON-RPC error codes the router answers with.
inline constexpr std::int64_t kMethodNotFoundCode = -32601;
inline constexpr std::int64_t kInvalidParamsCode = -32602;
inline constexpr std::int64_t kInternalErrorCode = -32603;
inline constexpr std::int64_t kNotFoundCode = 404;

// {"content": [{"type": "text", "text": <text>}]}, the answer of every meta-tool; it has no
// "isError" member (only a child's own results carry one).
AnyCodable textResult(std::string_view text);

// What one tools/call answers: a result or a JSON-RPC error, never both.
struct ToolAnswer {
  std::optional<AnyCodable> result;
  std::optional<JSONRPCError> error;

  static ToolAnswer text(std::string_view text) { return {textResult(text), std::nullopt}; }
  static ToolAnswer value(AnyCodable result) { return {std::move(result), std::nullopt}; }
  static ToolAnswer failure(std::int64_t code, std::string message) {
    return {std::nullopt, JSONRPCError(code, std::move(message))};
  }
};

}  // namespace varno
