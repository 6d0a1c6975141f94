#pragma once

#include <optional>
#include <string_view>

#include "QuorlMCP/Messages/JSONRPCID.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"

namespace varno {

// What an MCP server answers a line from its client that it cannot read as a message, so no
// request goes unanswered: the parse error (-32700) for a line that is no JSON or no UTF-8 text,
// the invalid request error (-32600) for JSON that is no JSON-RPC message. The answer goes under
// the id the line's start names, when it names one, else under null.
struct UnreadableRequest {
  JSONRPCID id;
  JSONRPCError error;

  // Nullopt when `line` reads as a message after all.
  static std::optional<UnreadableRequest> of(std::string_view line);
};

}  // namespace varno
