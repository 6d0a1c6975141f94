#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// A failure to reach the router at all (not found, cannot start, ended without answering).
class RouterConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One short session with a router of its own: start it, say hello, make one request (a
// tools/call, say), take the answer, and let it go. The router inherits this process's environment,
// so AGENT_HOME and AGENT_NAMESPACE reach it.
class RouterConnection {
 public:
  // Where the router is: <home>/.agent/bin/quorl-mcp-router when it is there, else the
  // program of that name beside this one. Throws RouterConnectionError naming both places.
  static std::filesystem::path locateRouter();

  // The response to tools/call of `tool` with `arguments`: a result or a JSON-RPC error.
  // Throws RouterConnectionError when the router cannot be started or ends without answering
  // (its last log lines are part of the message).
  static JSONRPCResponse callTool(const std::filesystem::path& router, const std::string& tool,
                                  const AnyCodable& arguments);

  // The response to one request of `method` with `params`; throws as callTool does.
  static JSONRPCResponse request(const std::filesystem::path& router, const std::string& method,
                                 const AnyCodable& params);
};

}  // namespace varno
