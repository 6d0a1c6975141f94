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
    // References in every value the router fills, and the variables a server is handed
    // when set: the router has them only when its client passes them on.
    for (const auto* member : {"env", "headers", "args", "url"}) {
      const auto values = definition.find(member);
      if (values == definition.end()) continue;
      const auto visit = [&found](const AnyCodable& value) {
        if (!value.is_string()) return;
        EnvironmentReference::forEach(value.get<std::string>(),
                                      [&found](const EnvironmentReference::Parts& parts) {
                                        if (!parts.name.empty()) found.insert(parts.name);
                                      });
      };
      if (values->is_structured()) {
        for (const auto& value : *values) visit(value);
      } else {
        visit(*values);
      }
    }
    if (const auto passed = definition.find("envVars");
        passed != definition.end() && passed->is_array()) {
      for (const auto& name : *passed) {
        if (name.is_string() && !name.get<std::string>().empty()) {
          found.insert(name.get<std::string>());
        }
      }
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace varno::StoreVariables
