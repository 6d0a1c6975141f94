#pragma once

#include <string>

#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/StoreManager.hpp"

namespace varno {

// The meta-tools that go through the child orchestrator, and the calls of direct tools. Each
// blocks its caller's thread while it waits on a child; the orchestrator keeps its own state
// safe across threads.
class ChildMetaTools {
 public:
  ChildMetaTools(ChildMCPOrchestrator& orchestrator, const StoreManager& store)
      : orchestrator_(orchestrator), store_(store) {}

  ToolAnswer searchTools(const AnyCodable& arguments) const;
  ToolAnswer executeTool(const AnyCodable& arguments) const;
  ToolAnswer listServers() const;
  ToolAnswer useServer(const AnyCodable& arguments) const;
  ToolAnswer releaseServer(const AnyCodable& arguments) const;

  // Any name that is not a meta-tool: a direct tool when the orchestrator lists it as one,
  // else -32601. `params` is the whole tools/call params object.
  ToolAnswer directTool(const std::string& name, const AnyCodable& params) const;

 private:
  // A routed call (execute_tool or a direct tool): call log line and answer.
  ToolAnswer routedCall(const std::string& name, std::optional<AnyCodable> arguments) const;

  ChildMCPOrchestrator& orchestrator_;
  const StoreManager& store_;
};

// "Error: " followed by the error's own message: what a failed child call answers with -32603.
std::string internalErrorMessage(const std::exception& error);

}  // namespace varno
