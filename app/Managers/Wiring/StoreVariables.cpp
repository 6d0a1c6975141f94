#include "Managers/Wiring/StoreVariables.hpp"

#include <set>

#include "Managers/Wiring/RouterKeys.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Records/ServerVariables.hpp"

namespace varno::StoreVariables {

std::vector<std::string> names(const std::filesystem::path& routerConfig) {
  AnyCodable root;
  try {
    root = parseJson(readFile(routerConfig));
  } catch (const std::exception&) {
    return {};
  }
  const auto servers = root.is_object() ? root.find("mcpServers") : root.end();
  if (servers == root.end() || !servers->is_object()) return {};
  std::set<std::string> found;
  for (const auto& [name, definition] : servers->items()) {
    if (RouterKeys::isRouterKey(name) || !definition.is_object()) continue;
    // What the router reads of its environment for this server, by the same rule that keeps
    // each child to its own variables.
    try {
      found.merge(namedVariables(ServerEntry::fromJson(definition)));
    } catch (const std::exception&) {
      // An entry the router cannot read is never started: it names nothing it would read.
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace varno::StoreVariables
