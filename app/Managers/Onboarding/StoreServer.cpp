/*
 * Turns the router's JSON configuration into the list of servers that can be written back into a
 * client's own files. Reading is lenient: a member of the wrong type counts as absent, and an
 * entry that is no object is skipped. The two const helpers then answer from the filled fields
 * what a writer needs about tools and the working folder.
 */
#include "Managers/Onboarding/StoreServer.hpp"

#include <algorithm>

#include "Managers/Support/JsonMembers.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/ServerFolder.hpp"

namespace varno {

std::vector<std::string> StoreServer::toolsSwitched(bool enabled) const {
  std::vector<std::string> names;
  for (const auto& [tool, on] : tools) {
    if (on == enabled) names.push_back(tool);
  }
  return names;
}

// Yields nullopt when the entry names no folder of its own (none, empty, or the router's), and the
// writers then leave out "cwd".
std::optional<std::string> StoreServer::clientFolder() const {
  if (!cwd || cwd->empty() || *cwd == ServerFolder::routerFolder) return std::nullopt;
  // Only "~" and paths such as "~/proj" are resolved here; "~other/x" or a relative path is
  // returned as it stands.
  if (*cwd == "~" || cwd->starts_with("~/")) {
    return ServerFolder::chosen(cwd, std::filesystem::path("/"));
  }
  return cwd;
}

// An unreadable file, broken JSON and a missing "mcpServers" all give an empty list, so a caller
// cannot tell them from a configuration without servers.
std::vector<StoreServer> StoreServer::read(const std::filesystem::path& routerConfig) {
  AnyCodable root;
  try {
    root = parseJson(readFile(routerConfig));
  } catch (const std::exception&) {
    return {};
  }
  if (!root.is_object()) return {};
  const auto servers = root.find("mcpServers");
  if (servers == root.end() || !servers->is_object()) return {};
  std::vector<StoreServer> found;
  for (const auto& [name, definition] : servers->items()) {
    if (RouterKeys::isRouterKey(name) || !definition.is_object()) continue;
    // Matched by position: this order must follow the order of the members in StoreServer.
    StoreServer server{
        name,
        JsonMembers::stringMember(definition, "command").value_or(""),
        JsonMembers::stringArrayMember(definition, "args").value_or(std::vector<std::string>()),
        JsonMembers::stringMapMember(definition, "env")
            .value_or(std::map<std::string, std::string>()),
        JsonMembers::stringMember(definition, "url"),
        JsonMembers::stringMapMember(definition, "headers")
            .value_or(std::map<std::string, std::string>())};
    server.type = JsonMembers::stringMember(definition, "type");
    // Only a JSON true sets a flag; the string "true" or the number 1 leaves it false.
    const auto flag = [&definition](const char* key) {
      const auto member = definition.find(key);
      return member != definition.end() && member->is_boolean() && member->get<bool>();
    };
    server.disabled = flag("disabled");
    server.disabledUntilToolsKnown = flag("disabledUntilToolsKnown");
    server.enabledToolsOnly = flag("enabledToolsOnly");
    server.envVars =
        JsonMembers::stringArrayMember(definition, "envVars").value_or(std::vector<std::string>());
    server.disabledInProjects = JsonMembers::stringArrayMember(definition, "disabledInProjects")
                                    .value_or(std::vector<std::string>());
    server.cwd = JsonMembers::stringMember(definition, "cwd");
    if (const auto tools = definition.find("tools");
        tools != definition.end() && tools->is_object()) {
      for (const auto& [tool, override] : tools->items()) {
        if (!override.is_object()) continue;
        const auto enabled = override.find("enabled");
        // A tool without a boolean here stays out of the map, so toolsSwitched names it for
        // neither state.
        if (enabled != override.end() && enabled->is_boolean()) {
          server.tools[tool] = enabled->get<bool>();
        }
      }
    }
    if (!server.command.empty() || server.isRemote()) found.push_back(std::move(server));
  }
  // Bytewise order, whatever the file's order: "Zed" comes before "alpha".
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

}  // namespace varno
