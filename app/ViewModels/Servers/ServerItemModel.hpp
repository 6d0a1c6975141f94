#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Models/MCPServer.hpp"
#include "ViewModels/Servers/DiscoveryStateDisplay.hpp"
#include "ViewModels/Servers/ServerAdoption.hpp"
#include "ViewModels/Servers/ServersTint.hpp"

namespace varno {

class MCPServerManager;
class ServerCatalog;

// One server as the Servers section's card and row show it, and the changes both make: the
// Active switch, the exposure, and the card's quick actions. Reads the server list and the
// registry catalog at every call, so a view that asks again after either changed shows the
// current state. Main thread only.
class ServerItemModel {
 public:
  enum class Layout { card, row };

  // The status slot: "loading" while harvested, else the tool count, else a discovery chip.
  struct Status {
    bool isLoading = false;
    // "loading" (card) or "loading tools" (row); "<n> tool" / "<n> tools"; empty with a chip.
    std::string text;
    std::optional<DiscoveryStateDisplay> chip;
    std::string chipHelp;
    // A narrow row's forms: the count without its word ("13", "loading") with the whole text as
    // its tooltip, and the chip's tooltip when it shows only its symbol.
    std::string shortText;
    std::string shortHelp;
    std::string chipSymbolOnlyHelp;

    bool operator==(const Status&) const = default;
  };

  struct Item {
    std::string id;
    std::string name;
    bool isActive = false;
    // "from <author>" when the catalog or the server's identity names one.
    std::optional<std::string> authorLine;
    // The row's second line: the author line, else the category; for a server an agent wrote,
    // that mark (AgentMarkDisplay::rowLabel), shown in its tint with agentMarkHelp as its tooltip.
    std::string rowSubtitle;
    // The card's status line: the category, or the agent's mark as for the row.
    std::string category;
    bool isAgentMarked = false;
    std::string agentMarkHelp;
    std::optional<std::string> iconURL;
    std::string_view fallbackSymbol;
    Status status;
    bool showsUpdate = false;
    // The row's capsule: "v<latest>".
    std::string updateText;
    // The tooltips of the row's capsules when a narrow row shows only their symbols.
    std::string updateSymbolOnlyHelp;
    std::string remoteSymbolOnlyHelp;
    std::string exposureSymbolOnlyHelp;
    std::optional<std::string> variantNote;
    bool isRemote = false;
    bool isDirect = false;
    // The row's exposure capsule.
    std::string_view exposureText;
    ServersTint exposureTint = ServersTint::secondary;
    std::string_view exposureHelp;
    // What the exposure capsule shows when it has room only for a symbol.
    std::string_view exposureSymbol;
    // The Active switch's hover help and the card's footer text.
    std::string_view activeHelp;
    std::string_view activeText;
    // The quick actions' exposure item: "Make routed" or "Make direct".
    std::string_view exposureActionTitle;

    bool operator==(const Item&) const = default;
  };

  static constexpr std::string_view remoteText = "remote";
  static constexpr std::string_view remoteSymbol = "cloud.fill";
  static constexpr std::string_view remoteHelp =
      "Hosted server \u2014 reached over the network, not run locally";
  static constexpr std::string_view updateSymbol = "arrow.up.circle.fill";
  static constexpr std::string_view cardUpdateHelp = "A newer version is available";
  static constexpr std::string_view rowUpdateHelp = "A newer version is available in the registry";
  static constexpr std::string_view routedSymbol = "arrow.left.arrow.right";
  static constexpr std::string_view directSymbol = "arrow.right";
  static constexpr std::string_view variantSymbol = "square.on.square.dashed";
  static constexpr std::string_view exposurePickerHelp =
      "Routed keeps tools behind the router's search/execute hop; Direct exposes them to the "
      "host LLM";
  static constexpr std::string_view routedTitle = "Routed";
  static constexpr std::string_view directTitle = "Direct";
  static constexpr std::string_view quickActionsSymbol = "ellipsis";
  static constexpr std::string_view quickActionsHelp = "Quick actions";
  static constexpr std::string_view refreshTitle = "Refresh tools";
  static constexpr std::string_view refreshSymbol = "arrow.clockwise";
  static constexpr std::string_view exposureActionSymbol = "arrow.left.arrow.right";
  static constexpr std::string_view removeTitle = "Remove";
  static constexpr std::string_view removeSymbol = "trash";

  ServerItemModel(MCPServerManager& manager, const ServerCatalog& catalog);

  // A server counts as direct exactly when its exposure reads "direct".
  static bool isDirect(const MCPServer& server) { return server.exposure == "direct"; }

  Item item(const MCPServer& server, std::int64_t toolCount, Layout layout) const;

  // Whether the catalog knows both versions and the latest is newer.
  bool hasUpdate(const std::string& name) const;

  // Hand a changed copy to the server list, which writes router_config.json; nothing is
  // harvested or reloaded. A switch-on that would make an agent's server the user's writes
  // nothing: it returns the confirmation to show first (ServerAdoption), and confirmSwitchOn
  // writes it once the user saw it.
  std::optional<ServerAdoption> setActive(const MCPServer& server, bool active);
  void confirmSwitchOn(const MCPServer& server);
  // Shows the confirmation setActive returned, through the presenter the section set; the
  // presenter calls `confirm` when the user confirms. Without a presenter nothing is switched.
  using AdoptionPresenter =
      std::function<void(const ServerAdoption& adoption, std::function<void()> confirm)>;
  void setAdoptionPresenter(AdoptionPresenter presenter) { presenter_ = std::move(presenter); }
  void presentAdoption(const ServerAdoption& adoption, const MCPServer& server);
  void setExposure(const MCPServer& server, const std::string& exposure);
  // "Make routed" / "Make direct".
  void toggleExposure(const MCPServer& server);
  // The quick action: harvests the server's tools.
  void refreshTools(const MCPServer& server);
  // The quick action: removes at once, leaving the section's selection alone.
  void remove(const MCPServer& server);

 private:
  MCPServerManager& manager_;
  const ServerCatalog& catalog_;
  AdoptionPresenter presenter_;
};

}  // namespace varno
