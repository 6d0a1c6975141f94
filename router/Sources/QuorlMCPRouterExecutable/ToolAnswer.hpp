#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCP/Messages/JSONRPCErrorCodes.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The error code the router answers with when the skill or rule asked for does not exist; the
// standard JSON-RPC codes are in JSONRPCErrorCodes.hpp.
inline constexpr std::int64_t kNotFoundCode = 404;

// {"content": [{"type": "text", "text": <text>}]}, the answer of every meta-tool that did what
// it was asked; it has no "isError" member.
AnyCodable textResult(std::string_view text);

// What one tools/call answers: a result or a JSON-RPC error, never both.
struct ToolAnswer {
  std::optional<AnyCodable> result;
  std::optional<JSONRPCError> error;
  // Bookkeeping the client need not wait for (a routed call's call log line): run once the
  // answer is on its way. Never throws.
  std::function<void()> afterAnswer;

  static ToolAnswer text(std::string_view text) { return {textResult(text), std::nullopt, {}}; }
  // A text result with "isError": true: the tool ran but what it was asked to do failed, and
  // the text says what.
  static ToolAnswer failedText(std::string_view text) {
    AnyCodable result = textResult(text);
    result["isError"] = true;
    return {std::move(result), std::nullopt, {}};
  }
  static ToolAnswer value(AnyCodable result) { return {std::move(result), std::nullopt, {}}; }
  static ToolAnswer failure(std::int64_t code, std::string message) {
    return {std::nullopt, JSONRPCError(code, std::move(message)), {}};
  }
};

}  // namespace varno
