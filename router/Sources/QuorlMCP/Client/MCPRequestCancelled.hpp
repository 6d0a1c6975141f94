#pragma once

#include <stdexcept>
#include <string>

namespace varno {

// A request that its caller stopped waiting for (its deadline passed). The request may already
// have reached the server; a reply that still comes is dropped.
class MCPRequestCancelled : public std::runtime_error {
 public:
  explicit MCPRequestCancelled(const std::string& method)
      : std::runtime_error("MCP request " + method +
                           " was cancelled: no reply before the deadline"),
        method_(method) {}

  const std::string& method() const { return method_; }

 private:
  std::string method_;
};

}  // namespace varno
