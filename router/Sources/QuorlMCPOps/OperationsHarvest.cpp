#include <memory>

#include "QuorlMCP/MCPClient.hpp"
#include "QuorlMCP/MCPError.hpp"
#include "QuorlMCP/TransportFactory.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"

namespace varno {

std::vector<HarvestResult> Operations::harvest(const std::optional<std::string>& serverName) const {
  store_.ensureScaffold();

  std::vector<ServerInfo> chosen;
  const auto servers = store_.listServers();
  if (serverName) {
    for (const auto& server : servers) {
      if (server.name == *serverName) chosen.push_back(server);
    }
    if (chosen.empty()) {
      throw MCPError::connectionFailed("Server \"" + *serverName + "\" not found");
    }
  } else {
    for (const auto& server : servers) {
      if (server.active && server.name != kRouterServerName) chosen.push_back(server);
    }
  }

  std::vector<HarvestResult> results;
  results.reserve(chosen.size());
  for (const auto& server : chosen) results.push_back(harvestOne(server));
  return results;
}

HarvestResult Operations::harvestOne(const ServerInfo& server) const {
  if (!server.active) return HarvestResult{server.name, 0, false, "Server is disabled"};

  HarvestResult result{server.name, 0, false, std::nullopt};
  try {
    MCPClient client(TransportFactory::make(server),
                     std::string(kHarvestClientPrefix) + server.name, std::string(kClientVersion));
    try {
      client.connect();
      const auto tools = client.listTools();
      std::vector<ToolDefinition> definitions;
      definitions.reserve(tools.size());
      for (const auto& tool : tools) {
        definitions.push_back(ToolDefinition{tool.name, tool.description, tool.inputSchema});
      }
      store_.writeToolSchemas(server.name, definitions);
      result =
          HarvestResult{server.name, static_cast<std::int64_t>(tools.size()), true, std::nullopt};
    } catch (const std::exception& error) {
      result.error = "Harvest error: " + errorText(error);
    }
    client.close();
  } catch (const std::exception& error) {
    // Creating the transport or the client failed before any connection existed.
    result.error = "Harvest error: " + errorText(error);
  }
  return result;
}

}  // namespace varno
