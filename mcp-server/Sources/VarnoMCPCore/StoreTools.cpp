/*
 * Answers two read-only requests about the store, a JSON dump of the router config and a summary
 * of root path and counts, both behind a shared check that turns an unreadable config into a
 * ToolError.
 */
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"

namespace varno {

void requireReadableRouterConfig(const StoreManager& store) {
  if (const std::optional<std::string> failure = store.routerConfigReadFailure()) {
    throw ToolError(ToolError::operationFailed, store.routerConfigUnreadableText(*failure));
  }
}

std::string routerConfigDumpTool(const ToolArguments&, const ServerContext& context) {
  requireReadableRouterConfig(context.store);
  // The read is inside the try too, so a std::exception from reading or encoding gives the same
  // answer.
  try {
    return prettyJson(context.store.readRouterConfig().toJson(), false);
  } catch (const std::exception&) {
    throw ToolError(ToolError::operationFailed, "encode failed");
  }
}

std::string storeInfoTool(const ToolArguments&, const ServerContext& context) {
  const StoreManager& store = context.store;
  requireReadableRouterConfig(store);
  // An empty list shows as 0 here.
  return "store: " + store.rootURL().string() +
         "\nservers: " + std::to_string(store.listServers().size()) +
         "\nskills: " + std::to_string(store.listSkills().size()) +
         "\nrules: " + std::to_string(store.listRules().size());
}

}  // namespace varno
