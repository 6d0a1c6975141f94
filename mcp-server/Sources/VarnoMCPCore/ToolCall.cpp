#include "VarnoMCPCore/ToolCall.hpp"

#include <string_view>
#include <unordered_map>

#include "QuorlMCPStore/PathComponent.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {
namespace {

const std::unordered_map<std::string_view, ToolHandler>& handlers() {
  static const std::unordered_map<std::string_view, ToolHandler> table = {
      {"varno_servers_list", serversListTool},
      {"varno_server_add", serverAddTool},
      {"varno_server_toggle", serverToggleTool},
      {"varno_server_set_exposure", serverSetExposureTool},
      {"varno_server_remove", serverRemoveTool},
      {"varno_harvest", harvestTool},
      {"varno_skills_list", skillsListTool},
      {"varno_skill_read", skillReadTool},
      {"varno_skill_write", skillWriteTool},
      {"varno_skill_toggle", skillToggleTool},
      {"varno_skill_delete", skillDeleteTool},
      {"varno_rules_list", rulesListTool},
      {"varno_rule_read", ruleReadTool},
      {"varno_rule_write", ruleWriteTool},
      {"varno_rule_set_active", ruleSetActiveTool},
      {"varno_router_config_dump", routerConfigDumpTool},
      {"varno_store_info", storeInfoTool},
  };
  return table;
}

}  // namespace

void requirePlainComponent(const std::string& value, const char* what) {
  if (!isPlainPathComponent(value)) {
    throw ToolError(ToolError::invalidParams,
                    std::string("invalid ") + what + " '" + value +
                        "': must be a single file name (no '/', not '.' or '..')");
  }
}

std::string errorText(const std::exception& error) { return error.what(); }

void handleCall(const JSONRPCID& id, const std::string& name, const ToolArguments& args,
                const ServerContext& context) {
  auto handler = handlers().find(name);
  if (handler == handlers().end()) {
    // The tier check lets only table names through; this guards a table without a handler.
    context.out.sendError(id, -32601, "Tool not available in this tier: " + name);
    return;
  }
  try {
    context.out.sendResult(id, textResult(handler->second(args, context)));
  } catch (const ToolError& error) {
    context.out.sendError(id, error.code(), error.message());
  } catch (const std::exception& error) {
    context.out.sendError(id, ToolError::operationFailed, name + " failed: " + error.what());
  }
}

AnyCodable textResult(std::string_view text) {
  AnyCodable block = {{"type", "text"}, {"text", std::string(text)}};
  return {{"content", AnyCodable::array({std::move(block)})}, {"isError", false}};
}

}  // namespace varno
