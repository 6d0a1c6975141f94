/*
 * Starts a router for one harvest request and turns its JSON answer into HarvestResult records.
 */
#include "QuorlMCPOps/RouterHarvestClient.hpp"

#include "QuorlMCPOps/RouterConnection.hpp"
#include "QuorlMCPOps/RouterIdentity.hpp"

namespace varno {

std::vector<HarvestResult> harvestThroughRouter(const std::optional<std::string>& serverName) {
  AnyCodable params = AnyCodable::object();
  if (serverName) params["name"] = *serverName;
  const JSONRPCResponse response = RouterConnection::request(
      RouterConnection::locateRouter(), std::string(kRouterHarvestMethod), params);
  if (response.error) throw RouterHarvestError(response.error->message);
  std::vector<HarvestResult> results;
  try {
    // A response without a result becomes an empty object, whose missing "results" makes at()
    // throw; it ends as a RouterHarvestError, not as a harvest of no servers.
    const AnyCodable answer = response.result.value_or(AnyCodable::object());
    for (const AnyCodable& result : answer.at("results")) {
      results.push_back(HarvestResult::fromJson(result));
    }
  } catch (const std::exception&) {
    throw RouterHarvestError(
        "The Varno router answered the harvest in a form this tool does not know.");
  }
  return results;
}

}  // namespace varno
