/*
 * Builds the text of an MCPError once, in the constructor, so that what() only hands out a pointer
 * into a stored string.
 */
#include "QuorlMCP/Client/MCPError.hpp"

namespace varno {

MCPError::MCPError(Kind kind, std::int64_t code, std::string payload)
    : kind_(kind), code_(code), payload_(std::move(payload)) {
  // The texts read payload_, not the parameter, which has already been moved from.
  switch (kind_) {
    case Kind::connectionFailed:
      description_ = "MCP connection failed: " + payload_;
      break;
    case Kind::requestFailed:
      description_ = "MCP request failed [" + std::to_string(code_) + "]: " + payload_;
      break;
    case Kind::toolNotFound:
      description_ = "MCP tool not found: " + payload_;
      break;
    case Kind::invalidResponse:
      description_ = "MCP invalid response: " + payload_;
      break;
    case Kind::timeout:
      description_ = "MCP timeout: " + payload_;
      break;
    case Kind::processNotRunning:
      description_ = "MCP Subprocess is not running";
      // An empty reason leaves the fixed sentence without a dangling colon.
      if (!payload_.empty()) description_ += ": " + payload_;
      break;
  }
}

}  // namespace varno
