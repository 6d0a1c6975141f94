/*
 * Works out how many tokens the visible servers expose to clients and how many the router holds
 * back, then formats both for display. make runs the steps in order: filter the servers by
 * namespace, sum their estimates and count their tools, then derive the short figure and the help
 * sentence from the same sums. The last two functions read the stored settings that callers pass
 * in.
 */
#include "ViewModels/Island/SavingsReadout.hpp"

#include <cmath>
#include <set>

namespace varno {

SavingsReadout SavingsReadout::make(const std::vector<MCPServer>& servers,
                                    const std::vector<ServerNamespace>& namespaces,
                                    const std::vector<IndexableTool>& tools,
                                    std::string_view selectedNamespace,
                                    std::int64_t baseTokenEstimate) {
  SavingsReadout readout;
  readout.figures =
      figuresOf(visibleServers(servers, namespaces, selectedNamespace), tools, baseTokenEstimate);
  readout.figureText = figureTextOf(readout.figures.saved);
  readout.helpText = helpTextOf(readout.figures);
  return readout;
}

std::vector<MCPServer> SavingsReadout::visibleServers(
    const std::vector<MCPServer>& servers, const std::vector<ServerNamespace>& namespaces,
    std::string_view selectedNamespace) {
  if (selectedNamespace.empty()) return servers;
  const ServerNamespace* chosen = nullptr;
  for (const auto& group : namespaces) {
    if (group.name == selectedNamespace) {
      chosen = &group;
      break;
    }
  }
  // A stale filter name falls back to all servers, so the readout doesn't drop to zero. A
  // namespace that exists but has no members does give an empty list.
  if (!chosen) return servers;
  // The set only answers membership; looping over the servers keeps their order and skips member
  // names that no longer match one.
  const std::set<std::string> members(chosen->servers.begin(), chosen->servers.end());
  std::vector<MCPServer> visible;
  for (const auto& server : servers) {
    if (members.contains(server.name)) visible.push_back(server);
  }
  return visible;
}

// With a base of 250, an active direct server of 400 and an active routed one of 1200, exposed is
// 650 and saved is 1200.
SavingsReadout::Figures SavingsReadout::figuresOf(const std::vector<MCPServer>& visible,
                                                  const std::vector<IndexableTool>& tools,
                                                  std::int64_t baseTokenEstimate) {
  Figures figures;
  figures.exposed = baseTokenEstimate;
  std::set<std::string> names;
  for (const auto& server : visible) {
    // The name is recorded before the active check, so tools of disabled servers are still counted
    // below.
    names.insert(server.name);
    if (!server.isActive) continue;
    // Any exposure other than "direct" counts as routed.
    if (server.exposure == "direct") {
      figures.exposed += server.estimatedTokens;
    } else {
      figures.saved += server.estimatedTokens;
    }
  }
  for (const auto& tool : tools) {
    if (names.contains(tool.serverName)) ++figures.tools;
  }
  return figures;
}

std::string SavingsReadout::figureTextOf(std::int64_t saved) {
  if (saved < 10000) return "~" + std::to_string(saved);
  // Whole thousands, a half rounded up (the figure is positive here), in integers so a large
  // sum loses nothing to floating point.
  const std::int64_t thousands = saved / 1000 + (saved % 1000 >= 500 ? 1 : 0);
  return "~" + std::to_string(thousands) + "k";
}

std::string SavingsReadout::helpTextOf(const Figures& figures) {
  return std::to_string(figures.exposed) + " tokens exposed \u00B7 ~" +
         std::to_string(figures.saved) + " tokens saved behind the router \u00B7 " +
         std::to_string(figures.tools) + " tools";
}

std::string SavingsReadout::selectedNamespace(const UserDefaults& defaults) {
  return defaults.string(selectedNamespaceKey).value_or("");
}

// Tries the integer reading first and the floating-point one second, so a stored 300.7 ends up as
// 300.
std::int64_t SavingsReadout::baseTokenEstimate(const UserDefaults& defaults) {
  if (const auto value = defaults.integer(baseTokenEstimateKey)) return *value;
  if (const auto value = defaults.number(baseTokenEstimateKey)) {
    // Just under the 64-bit maximum of about 9.22e18. Converting a double beyond the range, or one
    // that isn't finite, is undefined behaviour, so such values take the default.
    constexpr double limit = 9.2e18;
    if (std::isfinite(*value) && std::fabs(*value) < limit) {
      return static_cast<std::int64_t>(*value);
    }
  }
  return defaultBaseTokenEstimate;
}

}  // namespace varno
