#pragma once

#include <stdexcept>

namespace varno {

// A result of an MCP method (tools/list, tools/call) whose shape does not match its record;
// what() names the member concerned.
class MCPResultDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varno
