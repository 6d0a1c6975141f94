#include "QuorlMCPRouterExecutable/RouterServer.hpp"

#include <utility>
#include <variant>

#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPRouterExecutable/ChildMetaTools.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "QuorlMCPRouterExecutable/StoreMetaTools.hpp"
#include "QuorlMCPRouterExecutable/VaultInject.hpp"
#include "QuorlMCPStore/McpLog.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno {
namespace {

AnyCodable listedTool(const ClientTool& tool) {
  return {{"name", tool.name},
          {"description", tool.description.value_or("")},
          {"inputSchema", tool.inputSchema.value_or(AnyCodable::object())}};
}

}  // namespace

AnyCodable routerInitializeResult() {
  return {{"protocolVersion", "2024-11-05"},
          {"capabilities", {{"tools", {{"listChanged", true}}}}},
          {"serverInfo", {{"name", std::string(kRouterServerName)}, {"version", "1.0.0"}}}};
}

std::string describeIdForLog(const JSONRPCID& id) {
  if (id.isInt()) return "int(" + std::to_string(id.intValue()) + ")";
  if (id.isString()) return "string(\"" + id.stringValue() + "\")";
  return "null";
}

RouterServer::RouterServer(const RouterOptions& options, int outputFd)
    : orchestrator_(options.namespaceName, options.idleMs), output_(outputFd) {}

void RouterServer::handleLine(std::string_view raw) {
  if (!isValidUtf8(raw)) return;
  const std::string_view line = trimWhitespaceAndNewlines(raw);
  if (line.empty()) return;

  std::optional<JSONRPCMessage> message;
  try {
    message = JSONRPCMessage::decodeLine(line);
  } catch (const std::exception& error) {
    mcpLog("[Router] Failed to parse stdin message: " + logExcerpt(line) +
           ". Error: " + error.what());
    return;
  }
  if (JSONRPCRequest* request = std::get_if<JSONRPCRequest>(&message->value)) {
    threads_.start([self = shared_from_this(), request = std::move(*request)] {
      self->processRequest(request);
    });
  } else if (const JSONRPCResponse* response = message->response()) {
    mcpLog("[Router] Warning: Unexpected incoming response: id=" + describeIdForLog(response->id));
  } else if (const JSONRPCNotification* notification = message->notification()) {
    mcpLog("[Router] Stdin notification received: " + notification->method);
  }
}

void RouterServer::processRequest(const JSONRPCRequest& request) {
  if (request.method == "initialize") {
    output_.sendResponse(request.id, routerInitializeResult());
  } else if (request.method == "tools/list") {
    output_.sendResponse(request.id, toolsListResult());
  } else if (request.method == "tools/call") {
    const AnyCodable noParams = AnyCodable::object();
    ToolAnswer answer;
    try {
      answer = callTool(request.params ? *request.params : noParams);
    } catch (const std::exception& error) {
      // Every handler answers its own failures; this keeps an unforeseen one from leaving the
      // request without an answer.
      answer = ToolAnswer::failure(kInternalErrorCode, internalErrorMessage(error));
    }
    output_.sendResponse(request.id, std::move(answer.result), std::move(answer.error));
  } else {
    output_.sendResponse(request.id, std::nullopt,
                         JSONRPCError(kMethodNotFoundCode, "Method not found: " + request.method));
  }
}

AnyCodable RouterServer::toolsListResult() {
  AnyCodable tools = AnyCodable::array();
  for (const ClientTool& tool : routerTools()) tools.push_back(listedTool(tool));
  for (const ClientTool& tool : orchestrator_.directExposedTools(store_)) {
    tools.push_back(listedTool(tool));
  }
  return {{"tools", std::move(tools)}};
}

ToolAnswer RouterServer::callTool(const AnyCodable& params) {
  const auto nameMember = params.is_object() ? params.find("name") : params.end();
  if (nameMember == params.end() || !nameMember->is_string()) {
    return ToolAnswer::failure(kInvalidParamsCode, "Missing tool name");
  }
  const std::string name = nameMember->get<std::string>();
  const AnyCodable& arguments = argumentsObject(params);
  const ChildMetaTools children(orchestrator_, store_);

  if (name == "search_tools") return children.searchTools(arguments);
  if (name == "execute_tool") return children.executeTool(arguments);
  if (name == "list_servers") return children.listServers();
  if (name == "use_server") return children.useServer(arguments);
  if (name == "release_server") return children.releaseServer(arguments);
  if (name == "list_skills") return listSkillsTool(store_);
  if (name == "read_skill") return readSkillTool(store_, arguments);
  if (name == "search_skills") return searchSkillsTool(store_, arguments);
  if (name == "list_rules") return listRulesTool(store_);
  if (name == "read_rules") return readRulesTool(store_, arguments);
  if (name == "vault_inject") return vaultInjectTool(arguments, store_);
  return children.directTool(name, params);
}

void RouterServer::storeChanged() {
  threads_.start([self = shared_from_this()] {
    mcpLog("[Watcher] Store change detected: rebuilding exposed surface...");
    self->orchestrator_.rebuild(self->store_);
    self->output_.sendNotification("notifications/tools/list_changed");
  });
}

}  // namespace varno
