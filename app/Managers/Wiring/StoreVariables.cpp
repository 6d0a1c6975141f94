#include "Managers/Wiring/StoreVariables.hpp"

#include <set>

#include "Managers/Wiring/RouterKeys.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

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
    for (const auto* member : {"env", "headers"}) {
      const auto values = definition.find(member);
      if (values == definition.end() || !values->is_object()) continue;
      for (const auto& [key, value] : values->items()) {
        if (!value.is_string()) continue;
        EnvironmentReference::forEach(value.get<std::string>(),
                                      [&found](const EnvironmentReference::Parts& parts) {
                                        if (!parts.name.empty()) found.insert(parts.name);
                                      });
      }
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace varno::StoreVariables
