#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Models/MCPServer.hpp"
#include "Models/ServerNamespace.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// What the router saves the clients, as the Servers section's island shows it: the token
// estimate of the enabled routed servers ("~12k saved"), with the tokens still exposed (direct
// servers plus the router's own tools) and the number of harvested tools in its help text. All
// three follow the namespace filter. Recomputed from the server list whenever the island draws.
struct SavingsReadout {
  // Sums over the visible servers.
  struct Figures {
    std::int64_t exposed = 0;
    std::int64_t saved = 0;
    std::int64_t tools = 0;

    friend bool operator==(const Figures&, const Figures&) = default;
  };

  // The namespace filter shared with the servers screen and the settings; empty means all.
  static constexpr std::string_view selectedNamespaceKey = "SelectedNamespace";
  // What the router's own meta-tools cost a client, counted as exposed.
  static constexpr std::string_view baseTokenEstimateKey = "BaseTokenEstimate";
  static constexpr std::int64_t defaultBaseTokenEstimate = 250;
  static constexpr std::string_view symbol = "gauge.with.dots.needle.50percent";
  static constexpr std::string_view savedLabel = "saved";

  Figures figures;
  // "~9999", "~10k", "~1250k".
  std::string figureText;
  // "<exposed> tokens exposed · ~<saved> tokens saved behind the router · <tools> tools".
  std::string helpText;

  static SavingsReadout make(const std::vector<MCPServer>& servers,
                             const std::vector<ServerNamespace>& namespaces,
                             const std::vector<IndexableTool>& tools,
                             std::string_view selectedNamespace, std::int64_t baseTokenEstimate);

  // The servers under the filter, in list order: all of them when the filter is empty or names
  // no namespace (one deleted since it was chosen), else the namespace's members.
  static std::vector<MCPServer> visibleServers(const std::vector<MCPServer>& servers,
                                               const std::vector<ServerNamespace>& namespaces,
                                               std::string_view selectedNamespace);
  // Disabled servers count in neither sum, but their harvested tools are counted.
  static Figures figuresOf(const std::vector<MCPServer>& visible,
                           const std::vector<IndexableTool>& tools, std::int64_t baseTokenEstimate);
  // The plain number below 10000, else thousands rounded half away from zero with "k".
  static std::string figureTextOf(std::int64_t saved);
  static std::string helpTextOf(const Figures& figures);

  // The stored filter, empty when unset or not a string.
  static std::string selectedNamespace(const UserDefaults& defaults);
  // The stored estimate (a whole number; a fractional one is cut), else 250.
  static std::int64_t baseTokenEstimate(const UserDefaults& defaults);
};

}  // namespace varno
