/*
 * Answers the router's tools for searching, running a child's tool, listing servers, and taking or
 * releasing one, by checking the arguments and asking the orchestrator. Calls to child tools,
 * whether named inside the arguments or called directly, become a RoutedCall and meet in
 * routedCall, which catches what the call throws. routedOutcome turns the result or error into an
 * answer plus what the call log needs, and routedAnswer leaves the log line to the answer's
 * afterAnswer callback. The helpers that return nullopt have not answered; their fuller
 * counterparts give the error.
 */
#include "QuorlMCPRouterExecutable/ChildMetaTools.hpp"

#include <vector>

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/RouterMiddleware.hpp"
#include "QuorlMCPOps/ToolTargetError.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPRouterExecutable/MetaToolTexts.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

// The index fills its list with tools that share nothing with the query (score 0) when too few
// match; those are no answer to the query, and an agent shown them takes them for matches.
std::vector<SemanticSearchResult> matchesOnly(std::vector<SemanticSearchResult> results) {
  // Written as "not greater than 0" so that a NaN score is dropped along with zero and negative
  // ones.
  std::erase_if(results, [](const SemanticSearchResult& result) { return !(result.score > 0); });
  return results;
}

}  // namespace

std::string internalErrorMessage(const std::exception& error) {
  return "Error: " + errorText(error);
}

ToolAnswer ChildMetaTools::searchTools(const AnyCodable& arguments) const {
  const auto query = stringArgument(arguments, "query");
  if (!query) return ToolAnswer::failure(kInvalidParamsCode, "Missing query parameter");
  // Matches are returned without a look at the configuration; servers are listed only when nothing
  // matched, to tell an unreadable file from a query that found no tool.
  const auto results = matchesOnly(orchestrator_.search(*query, limitArgument(arguments)));
  if (!results.empty()) return ToolAnswer::text(searchResultsText(results));
  const std::vector<ServerListInfo> servers = orchestrator_.listServers(store_);
  if (auto unreadable = unreadableConfiguration(servers)) return std::move(*unreadable);
  return ToolAnswer::text(noMatchingToolsText(servers));
}

std::optional<ToolAnswer> ChildMetaTools::unreadableConfiguration(
    const std::vector<ServerListInfo>& servers) const {
  // Servers listed are the last configuration that parsed, and true; none listed while the file
  // does not parse is only the empty configuration a failed read falls back to.
  if (!servers.empty()) return std::nullopt;
  // An empty list is also right for a file that parses and names no servers, so only a reported
  // read failure makes it an error.
  const std::optional<std::string> failure = store_.routerConfigReadFailure();
  if (!failure) return std::nullopt;
  return ToolAnswer::failure(kInternalErrorCode, store_.routerConfigUnreadableText(*failure));
}

std::optional<ToolAnswer> ChildMetaTools::quickSearchTools(const AnyCodable& arguments) const {
  // Any nullopt from here on leaves the request to searchTools, which has an answer for a missing
  // query and for no matches.
  if (!orchestrator_.isReadyToSearch()) return std::nullopt;
  const auto query = stringArgument(arguments, "query");
  if (!query) return std::nullopt;
  const auto results = matchesOnly(orchestrator_.search(*query, limitArgument(arguments)));
  if (results.empty()) return std::nullopt;  // the answer then lists the servers, from the store
  return ToolAnswer::text(searchResultsText(results));
}

std::optional<ChildMetaTools::RoutedCall> ChildMetaTools::executeToolCall(
    const AnyCodable& arguments) {
  auto name = stringArgument(arguments, "name");
  if (!name) return std::nullopt;
  // Built before the name is moved into the RoutedCall below.
  std::string logLine = "[Router] Routing execution: " + *name;
  return RoutedCall{std::move(*name), argumentsObject(arguments), std::move(logLine)};
}

ToolAnswer ChildMetaTools::executeTool(const AnyCodable& arguments) const {
  std::optional<RoutedCall> call = executeToolCall(arguments);
  if (!call) return ToolAnswer::failure(kInvalidParamsCode, "Missing target tool name");
  return routedCall(std::move(*call));
}

ToolAnswer ChildMetaTools::listServers() const {
  const std::vector<ServerListInfo> servers = orchestrator_.listServers(store_);
  if (auto unreadable = unreadableConfiguration(servers)) return std::move(*unreadable);
  return ToolAnswer::text(serverListText(servers));
}

ToolAnswer ChildMetaTools::useServer(const AnyCodable& arguments) const {
  const auto name = stringArgument(arguments, "name");
  if (!name) return ToolAnswer::failure(kInvalidParamsCode, "Missing server name");
  try {
    return ToolAnswer::text(useServerText(*name, orchestrator_.useServer(*name, store_)));
  } catch (const ToolTargetError& error) {
    // A server that cannot be reached by that name is the caller's mistake, so it gets the
    // invalid-params code and, unlike the failures below, no log line here.
    return ToolAnswer::failure(kInvalidParamsCode, error.what());
  } catch (const std::exception& error) {
    mcpLog("[Router] Error executing tool: " + logExcerpt(errorText(error)));
    return ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(error));
  }
}

ToolAnswer ChildMetaTools::releaseServer(const AnyCodable& arguments) const {
  const auto name = stringArgument(arguments, "name");
  if (!name) return ToolAnswer::failure(kInvalidParamsCode, "Missing server name");
  if (!orchestrator_.releaseServer(*name)) {
    return ToolAnswer::failure(kInvalidParamsCode, releaseNotHeldText(*name));
  }
  return ToolAnswer::text(releaseServerText(*name));
}

std::optional<ChildMetaTools::RoutedCall> ChildMetaTools::directToolCall(
    const std::string& name, const AnyCodable& params) const {
  if (!orchestrator_.isDirectTool(name, store_)) return std::nullopt;
  // Unlike execute_tool, a direct tool called without an arguments object gets none at all.
  std::optional<AnyCodable> arguments;
  // An arguments member of another type, such as a list or a string, is dropped like a missing
  // one; the call goes on without arguments instead of failing here.
  if (const auto member = params.find("arguments"); member != params.end() && member->is_object()) {
    arguments = *member;
  }
  return RoutedCall{name, std::move(arguments), "[Router] Routing direct tool call: " + name};
}

ToolAnswer ChildMetaTools::directTool(const std::string& name, const AnyCodable& params) const {
  std::optional<RoutedCall> call = directToolCall(name, params);
  if (!call) return ToolAnswer::failure(kMethodNotFoundCode, "Method not found: " + name);
  return routedCall(std::move(*call));
}

ToolAnswer ChildMetaTools::routedCall(RoutedCall call) const {
  mcpLog(call.logLine);
  // After the try exactly one of these two is set, and routedOutcome relies on it: with no error
  // it dereferences result unchecked.
  std::optional<MCPCallToolResult> result;
  std::exception_ptr error;
  try {
    result = orchestrator_.callTool(call.name, std::move(call.arguments), store_);
  } catch (...) {
    error = std::current_exception();
  }
  return routedAnswer(call.name, std::move(result), error, store_);
}

ChildMetaTools::RoutedOutcome ChildMetaTools::routedOutcome(std::optional<MCPCallToolResult> result,
                                                            std::exception_ptr error) {
  if (!error) {
    // Read before result is moved from. An absent or false isError gives ok = true; a true one
    // gives ok = false, so the log says "error" although the answer is still a value with the
    // child's content.
    const bool ok = result->isError != true;
    return {ToolAnswer::value(RouterMiddleware::toolCallResult(std::move(*result))), ok,
            std::nullopt};
  }
  try {
    // Rethrowing lets the catch clauses sort the error by type. ToolTargetError is a
    // std::runtime_error, so its clause must stay ahead of std::exception, or a refused call would
    // be logged and answered as an internal error.
    std::rethrow_exception(error);
  } catch (const ToolTargetError& refused) {
    // Nothing was called: an argument error, with no call log line.
    return {ToolAnswer::failure(kInvalidParamsCode, refused.what()), false, std::nullopt, false};
  } catch (const MCPError& failure) {
    std::string text = errorText(failure);
    mcpLog("[Router] Error executing tool: " + logExcerpt(text));
    // The child refused the call itself: the caller gets the child's own code and sentence.
    ToolAnswer answer =
        failure.kind() == MCPError::Kind::requestFailed
            ? ToolAnswer::failure(failure.code(), failure.payload())
            : ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(failure));
    return {std::move(answer), false, std::move(text)};
  } catch (const std::exception& failure) {
    std::string text = errorText(failure);
    mcpLog("[Router] Error executing tool: " + logExcerpt(text));
    return {ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(failure)), false,
            std::move(text)};
  } catch (...) {
    // Nothing routed throws anything but exceptions; answered all the same, with no log line.
    return {ToolAnswer::failure(kInternalErrorCode, "Error: unknown error"), false, std::nullopt,
            false};
  }
}

void ChildMetaTools::RoutedOutcome::logCall(const std::string& name,
                                            const StoreManager& store) const {
  if (!hasLogLine) return;
  RouterMiddleware::logCall(name, ok, errorText, store);
}

ToolAnswer ChildMetaTools::routedAnswer(const std::string& name,
                                        std::optional<MCPCallToolResult> result,
                                        std::exception_ptr error, const StoreManager& store) {
  RoutedOutcome outcome = routedOutcome(std::move(result), error);
  ToolAnswer answer = std::move(outcome.answer);
  // The answer was taken out first because the rest of outcome moves in here. The callback copies
  // name but only refers to store, so the store must live until afterAnswer has run.
  answer.afterAnswer = [name, outcome = std::move(outcome), &store] {
    outcome.logCall(name, store);
  };
  return answer;
}

}  // namespace varno
