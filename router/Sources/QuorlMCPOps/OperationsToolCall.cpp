#include <algorithm>
#include <exception>
#include <memory>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPOps/Watchdog.hpp"

namespace varno {

MCPCallToolResult Operations::toolCall(const std::string& prefixedName,
                                       const AnyCodable& argsObject,
                                       const std::optional<std::string>& namespaceName,
                                       std::int64_t timeoutMs) const {
  const OperationStop::Run run;
  const ToolCallTarget target = resolveToolCallTarget(prefixedName, namespaceName);
  const auto client = std::make_shared<MCPClient>(
      childTransport(store_, target.server, startedFor_),
      std::string(kOneshotClientPrefix) + target.server.name, std::string(kClientVersion));

  // The limit closes the connection, which fails whatever request is waiting on it (the
  // handshake or the call) and ends the child; the caller then sees the timeout.
  Watchdog limit(std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0)),
                 [client] { client->close(); });
  // A stop closes it the same way; the caller then sees why the connection ended.
  const OperationStop::Closing closing(run, [client] { client->close(); });

  std::optional<MCPCallToolResult> result;
  std::exception_ptr failure;
  try {
    client->connect();
    store_.recordToolUse(prefixedName, 1);
    result = client->callTool(target.originalName, argsObject);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();

  if (!limit.disarm()) {
    throw MCPError::timeout("Tool call \"" + prefixedName + "\" timed out after " +
                            std::to_string(timeoutMs) + "ms");
  }
  if (failure) std::rethrow_exception(client->withEndReason(failure));
  return std::move(*result);
}

}  // namespace varno
