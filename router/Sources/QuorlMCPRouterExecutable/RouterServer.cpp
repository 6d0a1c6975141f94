#include "QuorlMCPRouterExecutable/RouterServer.hpp"

#include <utility>
#include <variant>

#include "QuorlMCP/Messages/UnreadableRequest.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPRouterExecutable/ChildMetaTools.hpp"
#include "QuorlMCPRouterExecutable/MetaToolArguments.hpp"
#include "QuorlMCPRouterExecutable/RouterHarvest.hpp"
#include "QuorlMCPRouterExecutable/RouterToolTable.hpp"
#include "QuorlMCPRouterExecutable/StoreMetaTools.hpp"
#include "QuorlMCPRouterExecutable/VaultInject.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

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
    : output_(outputFd),
      orchestrator_(options.namespaceName, options.idleMs, nullptr,
                    ChildMCPOrchestrator::kDirectHarvestLimit,
                    options.toolListingLimit.value_or(ChildMCPOrchestrator::kLearnToolsLimit)),
      harvest_(orchestrator_, store_, RouterHarvest::harvestTimeLimit()) {
  orchestrator_.readChildrenOn(loop_);
  // Every routed call reads router_config.json: one an editor is saving in place must not read
  // as "no servers" and fail calls to servers that never left it.
  store_.keepLastParsedRouterConfig();
  // A warm child answers a small call within tens of microseconds, about what sleeping and
  // being woken for the answer costs the loop on a virtual machine.
  loop_.pollBeforeSleeping([this] { return warmCallsWaiting_.load() > 0; }, kWarmAnswerPollBudget);
}

void RouterServer::handleLine(std::string_view raw) {
  const std::string_view line = isValidUtf8(raw) ? trimWhitespaceAndNewlines(raw) : raw;
  if (line.empty()) return;

  std::optional<JSONRPCMessage> message;
  try {
    message = JSONRPCMessage::decodeLine(line);
  } catch (const std::exception& error) {
    mcpLog("[Router] Failed to parse stdin message: " +
           (isValidUtf8(line) ? logExcerpt(line) : std::string("(not UTF-8)")) +
           ". Error: " + error.what());
    // A request that cannot be read is still answered, so its client never waits on it.
    if (std::optional<UnreadableRequest> unreadable = UnreadableRequest::of(line)) {
      ++inFlight_;
      respond(unreadable->id, std::nullopt, std::move(unreadable->error));
    }
    return;
  }
  if (JSONRPCRequest* request = std::get_if<JSONRPCRequest>(&message->value)) {
    ++inFlight_;
    // The handshake needs nothing that can block: answered here, a client's first request
    // costs no thread.
    if (request->method == "initialize") {
      respond(request->id, routerInitializeResult());
      // A client that has just connected calls soon: what a first child needs is readied
      // now, off that call's path.
      orchestrator_.prepareForChildren(store_);
      return;
    }
    if (startCallOnLoop(*request) || answerSearchOnLoop(*request)) return;
    if (request->method == kRouterHarvestMethod) {
      startHarvest(*request);
      return;
    }
    threads_.start([self = shared_from_this(), request = std::move(*request)] {
      self->processRequest(request);
    });
  } else if (const JSONRPCResponse* response = message->response()) {
    mcpLog("[Router] Warning: Unexpected incoming response: id=" + describeIdForLog(response->id));
  } else if (const JSONRPCNotification* notification = message->notification()) {
    mcpLog("[Router] Stdin notification received: " + logExcerpt(notification->method));
  }
}

RouterServer::EarlyLine RouterServer::answerBeforeCatalog(std::string_view raw,
                                                          bool requestWaiting) {
  if (!isValidUtf8(raw)) return EarlyLine::waitingOther;  // answered in its turn, after the load
  const std::string_view line = trimWhitespaceAndNewlines(raw);
  if (line.empty()) return EarlyLine::waitingOther;
  std::optional<JSONRPCMessage> message;
  try {
    message = JSONRPCMessage::decodeLine(line);
  } catch (const std::exception&) {
    return EarlyLine::waitingOther;  // logged in its turn, after the load
  }
  const JSONRPCRequest* request = std::get_if<JSONRPCRequest>(&message->value);
  if (request == nullptr) return EarlyLine::waitingOther;
  if (request->method == "initialize") {
    ++inFlight_;
    respond(request->id, routerInitializeResult());
    // What a first child needs (the group reaper above all, a program of its own to start) is
    // readied beside the load rather than after it: a client that calls as soon as the
    // catalogue is there would otherwise wait for it.
    orchestrator_.prepareForChildren(store_);
    return EarlyLine::answered;
  }
  // A client lists tools right after initialize. Without directly shown servers the list is
  // the router's own tools, whatever the catalogue holds; answered only when it overtakes no
  // other request, so answers still come in the order asked.
  if (request->method == "tools/list" && !requestWaiting &&
      !orchestrator_.hasEligibleDirectServer(store_)) {
    ++inFlight_;
    respond(request->id, toolsListResult());
    return EarlyLine::answered;
  }
  return EarlyLine::waitingRequest;
}

bool RouterServer::startCallOnLoop(const JSONRPCRequest& request) {
  if (request.method != "tools/call" || !request.params || !request.params->is_object()) {
    return false;
  }
  const AnyCodable& params = *request.params;
  const auto nameMember = params.find("name");
  if (nameMember == params.end() || !nameMember->is_string()) return false;
  const std::string& name = nameMember->get_ref<const std::string&>();
  const ChildMetaTools children(orchestrator_, store_);
  std::optional<ChildMetaTools::RoutedCall> call;
  if (name == "execute_tool") {
    call = ChildMetaTools::executeToolCall(argumentsObject(params));
  } else if (!isRouterTool(name)) {
    call = children.directToolCall(name, params);
  }
  if (!call) return false;
  std::optional<ChildMCPOrchestrator::WarmCall> warm =
      orchestrator_.takeWarmCall(call->name, store_);
  if (!warm) return false;

  // The call goes to the child before anything is logged, and the call log line is written
  // after the client has its answer: neither write then lies on the call's path.
  pendingRouteLog_ = &call->logLine;
  ++warmCallsWaiting_;
  orchestrator_.sendWarmCall(
      std::move(*warm), call->name, std::move(call->arguments), store_,
      [this, id = request.id, name = call->name](std::optional<MCPCallToolResult> result,
                                                 std::exception_ptr error) {
        --warmCallsWaiting_;
        // A call that failed at once: its routing line still comes before its error line.
        if (loop_.isLoopThread()) writePendingRouteLog();
        ChildMetaTools::RoutedOutcome outcome =
            ChildMetaTools::routedOutcome(std::move(result), error);
        respond(id, std::move(outcome.answer.result), std::move(outcome.answer.error));
        outcome.logCall(name, store_);
      });
  writePendingRouteLog();
  return true;
}

bool RouterServer::answerSearchOnLoop(const JSONRPCRequest& request) {
  if (request.method != "tools/call" || !request.params || !request.params->is_object()) {
    return false;
  }
  const auto nameMember = request.params->find("name");
  if (nameMember == request.params->end() || *nameMember != "search_tools") return false;
  std::optional<ToolAnswer> answer;
  try {
    answer =
        ChildMetaTools(orchestrator_, store_).quickSearchTools(argumentsObject(*request.params));
  } catch (const std::exception&) {
    return false;  // the request's own thread answers it, as ever
  }
  if (!answer) return false;
  respond(request.id, std::move(answer->result), std::move(answer->error));
  return true;
}

void RouterServer::startHarvest(const JSONRPCRequest& request) {
  auto admitted = harvest_.admit(request.params);
  if (ToolAnswer* refused = std::get_if<ToolAnswer>(&admitted)) {
    respond(request.id, std::move(refused->result), std::move(refused->error));
    return;
  }
  // The harvest may wait on a child and on the user's answer to the vault: never on the loop.
  threads_.start([self = shared_from_this(), id = request.id,
                  job = std::make_shared<RouterHarvest::Job>(
                      std::move(std::get<RouterHarvest::Job>(admitted)))] {
    ToolAnswer answer = self->harvest_.run(std::move(*job));
    self->respond(id, std::move(answer.result), std::move(answer.error));
  });
}

void RouterServer::writePendingRouteLog() {
  if (pendingRouteLog_ == nullptr) return;
  mcpLog(*pendingRouteLog_);
  pendingRouteLog_ = nullptr;
}

void RouterServer::respond(const JSONRPCID& id, std::optional<AnyCodable> result,
                           std::optional<JSONRPCError> error) {
  if (loop_.isLoopThread()) {
    output_.sendResponse(id, std::move(result), std::move(error));
    --inFlight_;
    return;
  }
  // The loop outlives every task posted to it (both belong to this server).
  loop_.post([this, id, result = std::move(result), error = std::move(error)]() mutable {
    output_.sendResponse(id, std::move(result), std::move(error));
    --inFlight_;
  });
}

void RouterServer::processRequest(const JSONRPCRequest& request) {
  if (request.method == "initialize") {
    respond(request.id, routerInitializeResult());
  } else if (request.method == "tools/list") {
    respond(request.id, toolsListResult());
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
    respond(request.id, std::move(answer.result), std::move(answer.error));
    if (answer.afterAnswer) answer.afterAnswer();
  } else if (request.method == kRouterHarvestMethod) {
    auto admitted = harvest_.admit(request.params);
    ToolAnswer answer = std::holds_alternative<ToolAnswer>(admitted)
                            ? std::move(std::get<ToolAnswer>(admitted))
                            : harvest_.run(std::move(std::get<RouterHarvest::Job>(admitted)));
    respond(request.id, std::move(answer.result), std::move(answer.error));
  } else {
    respond(request.id, std::nullopt,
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
    const auto replaced = self->orchestrator_.rebuild(self->store_);
    // The watcher reports a write's end: a file that still does not parse was left that way.
    if (const auto failure = self->store_.routerConfigReadFailure()) {
      mcpLog("[Watcher] router_config.json still does not parse (" + *failure +
             "); keeping the last configuration that parsed");
    }
    RouterServer* server = self.get();
    server->loop_.post(
        [server] { server->output_.sendNotification("notifications/tools/list_changed"); });
    // `replaced`, the former catalogue and index, is freed here, once the clients are told.
  });
}

}  // namespace varno
