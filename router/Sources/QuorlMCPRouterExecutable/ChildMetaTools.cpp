#include "QuorlMCPRouterExecutable/ChildMetaTools.hpp"

#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"
#include "QuorlMCPStore/McpLog.hpp"

namespace varno {

std::string internalErrorMessage(const std::exception& error) {
  return "Error: " + errorText(error);
}

ToolAnswer ChildMetaTools::searchTools(const AnyCodable& arguments) const {
  const auto query = stringArgument(arguments, "query");
  if (!query) return ToolAnswer::failure(kInvalidParamsCode, "Missing query parameter");
  const auto results = orchestrator_.search(*query, limitArgument(arguments));
  if (!results.empty()) return ToolAnswer::text(searchResultsText(results));
  return ToolAnswer::text(noMatchingToolsText(orchestrator_.listServers(store_)));
}

ToolAnswer ChildMetaTools::executeTool(const AnyCodable& arguments) const {
  const auto name = stringArgument(arguments, "name");
  if (!name) return ToolAnswer::failure(kInvalidParamsCode, "Missing target tool name");
  std::optional<AnyCodable> callArguments = argumentsObject(arguments);
  mcpLog("[Router] Routing execution: " + *name);
  return routedCall(*name, std::move(callArguments));
}

ToolAnswer ChildMetaTools::listServers() const {
  return ToolAnswer::text(serverListText(orchestrator_.listServers(store_)));
}

ToolAnswer ChildMetaTools::useServer(const AnyCodable& arguments) const {
  const auto name = stringArgument(arguments, "name");
  if (!name) return ToolAnswer::failure(kInvalidParamsCode, "Missing server name");
  try {
    return ToolAnswer::text(useServerText(*name, orchestrator_.useServer(*name, store_)));
  } catch (const std::exception& error) {
    mcpLog("[Router] Error executing tool: " + errorText(error));
    return ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(error));
  }
}

ToolAnswer ChildMetaTools::releaseServer(const AnyCodable& arguments) const {
  const auto name = stringArgument(arguments, "name");
  if (!name) return ToolAnswer::failure(kInvalidParamsCode, "Missing server name");
  orchestrator_.releaseServer(*name);
  return ToolAnswer::text(releaseServerText(*name));
}

ToolAnswer ChildMetaTools::directTool(const std::string& name, const AnyCodable& params) const {
  if (!orchestrator_.isDirectTool(name, store_)) {
    return ToolAnswer::failure(kMethodNotFoundCode, "Method not found: " + name);
  }
  mcpLog("[Router] Routing direct tool call: " + name);
  // Unlike execute_tool, a direct tool called without an arguments object gets none at all.
  std::optional<AnyCodable> arguments;
  if (const auto member = params.find("arguments"); member != params.end() && member->is_object()) {
    arguments = *member;
  }
  return routedCall(name, std::move(arguments));
}

ToolAnswer ChildMetaTools::routedCall(const std::string& name,
                                      std::optional<AnyCodable> arguments) const {
  try {
    MCPCallToolResult result = orchestrator_.callTool(name, std::move(arguments), store_);
    RouterMiddleware::logCall(name, result.isError != true, std::nullopt, store_);
    return ToolAnswer::value(RouterMiddleware::toolCallResult(std::move(result)));
  } catch (const std::exception& error) {
    const std::string text = errorText(error);
    mcpLog("[Router] Error executing tool: " + text);
    RouterMiddleware::logCall(name, false, text, store_);
    return ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(error));
  }
}

}  // namespace varno
