#pragma once

#include <exception>
#include <optional>
#include <string>

#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The meta-tools that go through the child orchestrator, and the calls of direct tools. Each
// blocks its caller's thread while it waits on a child; the orchestrator keeps its own state
// safe across threads.
class ChildMetaTools {
 public:
  // A call that goes on to a child: the prefixed tool name, the arguments the child gets, and
  // the line logged before it is routed.
  struct RoutedCall {
    std::string name;
    std::optional<AnyCodable> arguments;
    std::string logLine;
  };

  ChildMetaTools(ChildMCPOrchestrator& orchestrator, const StoreManager& store)
      : orchestrator_(orchestrator), store_(store) {}

  ToolAnswer searchTools(const AnyCodable& arguments) const;
  // searchTools' answer when it needs neither the store nor any waiting: the index is ready,
  // the query is given and some tool matches. Nothing otherwise.
  std::optional<ToolAnswer> quickSearchTools(const AnyCodable& arguments) const;
  ToolAnswer executeTool(const AnyCodable& arguments) const;
  ToolAnswer listServers() const;
  ToolAnswer useServer(const AnyCodable& arguments) const;
  ToolAnswer releaseServer(const AnyCodable& arguments) const;

  // Any name that is not a meta-tool: a direct tool when the orchestrator lists it as one,
  // else -32601. `params` is the whole tools/call params object.
  ToolAnswer directTool(const std::string& name, const AnyCodable& params) const;

  // What executeTool / directTool route when they route anything (else they answer an error).
  static std::optional<RoutedCall> executeToolCall(const AnyCodable& arguments);
  std::optional<RoutedCall> directToolCall(const std::string& name, const AnyCodable& params) const;

  // A routed call once it has ended with `result` or `error`: its answer and what its call log
  // line says.
  struct RoutedOutcome {
    ToolAnswer answer;
    bool ok = false;
    std::optional<std::string> errorText;
    bool hasLogLine = true;  // an unknown failure has no text to log

    // Appends the call log line (never throws).
    void logCall(const std::string& name, const StoreManager& store) const;
  };

  // Never throws; logs a failure to standard error, but leaves the call log line to the caller,
  // which can write it once the client has its answer.
  static RoutedOutcome routedOutcome(std::optional<MCPCallToolResult> result,
                                     std::exception_ptr error);

  // The answer to a routed call, with its call log line to write after it. Never throws.
  static ToolAnswer routedAnswer(const std::string& name, std::optional<MCPCallToolResult> result,
                                 std::exception_ptr error, const StoreManager& store);

 private:
  // A routed call (execute_tool or a direct tool): call log line and answer.
  ToolAnswer routedCall(RoutedCall call) const;
  // The error a server listing answers instead of `servers` when they are none only because
  // router_config.json cannot be read; nullopt otherwise.
  std::optional<ToolAnswer> unreadableConfiguration(
      const std::vector<ServerListInfo>& servers) const;

  ChildMCPOrchestrator& orchestrator_;
  const StoreManager& store_;
};

// "Error: " followed by the error's own message: what a failed child call answers with -32603.
std::string internalErrorMessage(const std::exception& error);

}  // namespace varno
