#include <algorithm>
#include <memory>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCPOps/DiscoveryFailure.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"
#include "QuorlMCPOps/Watchdog.hpp"

namespace varno {

std::vector<HarvestResult> Operations::harvest(
    const std::optional<std::string>& serverName,
    std::optional<std::chrono::milliseconds> timeLimit) const {
  const OperationStop::Run run;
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
  for (const auto& server : chosen) results.push_back(harvestOne(server, timeLimit, run));
  return results;
}

HarvestResult Operations::harvestOne(const ServerInfo& server,
                                     std::optional<std::chrono::milliseconds> timeLimit,
                                     const OperationStop::Run& run) const {
  const HarvestResult stopped{server.name, 0, false,
                              "Harvest error: " + std::string(OperationStop::stoppedText)};
  if (run.stopped()) return stopped;
  if (!server.active) return HarvestResult{server.name, 0, false, "Server is disabled"};
  if (timeLimit) timeLimit = std::max(*timeLimit, std::chrono::milliseconds::zero());

  HarvestResult result{server.name, 0, false, std::nullopt};
  try {
    MCPClient client(childTransport(store_, server, startedFor_),
                     std::string(kHarvestClientPrefix) + server.name, std::string(kClientVersion));
    // The limit closes the connection, which fails whatever request is waiting on it (the
    // handshake or the tool list) and ends the child.
    std::optional<Watchdog> limit;
    if (timeLimit) limit.emplace(*timeLimit, [&client] { client.close(); });
    // A stop closes it the same way.
    const OperationStop::Closing closing(run, [&client] { client.close(); });

    std::optional<std::string> failure;
    // What every other program is told of a server that could not be reached.
    std::optional<DiscoveryRecord> learned;
    std::vector<MCPTool> tools;
    try {
      client.connect();
      tools = client.listTools();
    } catch (const std::exception& error) {
      failure = errorText(error);
      // A child that went away tells why (a program missing from PATH, say) once its end is
      // collected, which closing does.
      client.close();
      try {
        std::rethrow_exception(client.withEndReason(std::current_exception()));
      } catch (const std::exception& explained) {
        failure = errorText(explained);
        learned = discoveryRecordFor(explained, server.url.has_value());
      }
    }
    // With the list in hand nothing is left for the limit to cut off: the cache write is local.
    if (limit && !limit->disarm()) {
      const MCPError timedOut =
          MCPError::timeout("Harvest of \"" + server.name + "\" timed out after " +
                            std::to_string(timeLimit->count()) + "ms");
      failure = errorText(timedOut);
      learned = discoveryRecordFor(timedOut, server.url.has_value());
    }
    if (!failure) {
      try {
        std::vector<ToolDefinition> definitions;
        definitions.reserve(tools.size());
        for (const auto& tool : tools) {
          definitions.push_back(ToolDefinition{tool.name, tool.description, tool.inputSchema});
        }
        store_.writeToolSchemas(server.name, definitions, store_.definitionDigest(server));
        result =
            HarvestResult{server.name, static_cast<std::int64_t>(tools.size()), true, std::nullopt};
      } catch (const std::exception& error) {
        failure = errorText(error);
      }
    }
    // Cut off by a stop, it learned nothing of the server.
    if (failure && run.stopped()) return stopped;
    // A server's words can be any length: the note keeps an excerpt, as the store does.
    if (failure) result.error = "Harvest error: " + DiscoveryRecord::shownReason(*failure);
    result.credentialRefused = learned && learned->credentialRefused;
    client.close();
    if (learned) store_.recordDiscoveryFailure(server.name, *learned);
  } catch (const std::exception& error) {
    // Creating the transport, the client or the limit failed before any connection existed (the
    // vault's broker, asked while the transport is made, says why when the application quits).
    if (run.stopped()) return stopped;
    result.error = "Harvest error: " + DiscoveryRecord::shownReason(errorText(error));
    result.credentialRefused = isCredentialRefusal(error, server.url.has_value());
    if (const auto learned = discoveryRecordFor(error, server.url.has_value())) {
      store_.recordDiscoveryFailure(server.name, *learned);
    }
  }
  return result;
}

}  // namespace varno
