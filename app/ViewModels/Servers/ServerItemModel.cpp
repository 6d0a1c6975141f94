/*
 * Builds the display state of one server from its own record, the catalog and the manager's live
 * state, and sends changes back through the manager. item() caches nothing: each call asks the
 * catalog and manager again, so its result is a snapshot to rebuild after a change. Edits go out
 * as changed copies passed to updateServer, never by altering the caller's server. Switching on
 * can take two steps: setActive may return an adoption instead of writing, presentAdoption shows
 * it, and the presenter's callback ends in confirmSwitchOn.
 */
#include "ViewModels/Servers/ServerItemModel.hpp"

#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Support/CountedNoun.hpp"
#include "ViewModels/Components/RowGiveWay.hpp"
#include "ViewModels/Servers/AgentMarkDisplay.hpp"

namespace varno {

ServerItemModel::ServerItemModel(MCPServerManager& manager, const ServerCatalog& catalog)
    : manager_(manager), catalog_(catalog) {}

// False when the catalog has no entry for the name or either version is missing, so a true result
// also guarantees that latestVersion is set. item() relies on that.
bool ServerItemModel::hasUpdate(const std::string& name) const {
  const auto meta = catalog_.meta(name);
  return meta && meta->latestVersion && meta->installedVersion &&
         ServerCatalog::isNewer(*meta->latestVersion, *meta->installedVersion);
}

ServerItemModel::Item ServerItemModel::item(const MCPServer& server, std::int64_t toolCount,
                                            Layout layout) const {
  Item item;
  item.id = server.id;
  item.name = server.name;
  item.isActive = server.isActive;
  item.category = server.type;
  // The subtitle falls back to the server's type when no author is found. The agent mark below
  // must come after these defaults, because it overwrites both rowSubtitle and category;
  // authorLine itself survives.
  if (const auto author = catalog_.author(server)) item.authorLine = "from " + *author;
  item.rowSubtitle = item.authorLine.value_or(server.type);
  if (manager_.isAgentMarked(server.name)) {
    item.isAgentMarked = true;
    item.rowSubtitle = AgentMarkDisplay::rowLabel(server.isRemote);
    item.category = AgentMarkDisplay::label;
    item.agentMarkHelp = AgentMarkDisplay::rowHelp(server.isRemote, server.isActive);
  }
  item.iconURL = catalog_.iconURL(server);
  item.fallbackSymbol = server.isRemote ? "cloud.fill" : "shippingbox.fill";

  // The first matching case wins, so the order is the priority: an untrusted agent host hides a
  // running harvest, and a running harvest hides unreadable secrets. Each branch fills either the
  // chip with its help or the text with its short form, never both; the code after the chain
  // depends on this.
  if (const auto host = manager_.untrustedAgentHost(server)) {
    item.status.chip = DiscoveryStateDisplay::untrustedAgentServer();
    item.status.chipHelp = DiscoveryStateDisplay::untrustedAgentHint(*host);
  } else if (manager_.harvesting().contains(server.name)) {
    item.status.isLoading = true;
    item.status.text = layout == Layout::card ? "loading" : "loading tools";
    item.status.shortText = "loading";
  } else if (const auto unreadable = manager_.unreadableVaultSecrets(server.name);
             !unreadable.empty()) {
    // Whatever it harvested before, no start can get its secrets while the vault is off.
    item.status.chip = DiscoveryStateDisplay::of(DiscoveryState::needsAuth);
    item.status.chipHelp = DiscoveryStateDisplay::vaultOffHint(unreadable);
  } else {
    const DiscoveryState state = manager_.discoveryState(server, toolCount);
    const auto variables = manager_.agentEnvironmentVariables(server.name);
    // With 13 tools, text is "13 tools", shortText "13", and shortHelp becomes "13 tools" further
    // down. Agent variables are considered only when the state is not available, so a server with
    // tools keeps its count even if it has such variables.
    if (state == DiscoveryState::available) {
      item.status.text = countedNoun(static_cast<std::size_t>(toolCount), "tool");
      item.status.shortText = std::to_string(toolCount);
    } else if (!variables.empty()) {
      // Its harvest here cannot work; "Failed" would send the user after a fault it does not have.
      item.status.chip = DiscoveryStateDisplay::agentEnvironment();
      item.status.chipHelp = DiscoveryStateDisplay::agentEnvironmentHint(variables);
    } else {
      item.status.chip = DiscoveryStateDisplay::of(state);
      item.status.chipHelp =
          DiscoveryStateDisplay::actionHint(state, manager_.harvestError(server.name));
    }
  }

  // Runs after the chain because it derives the narrow row's tooltips from the finished status.
  // With a chip, shortHelp stays empty; without one, chipSymbolOnlyHelp does.
  if (item.status.chip) {
    item.status.chipSymbolOnlyHelp = symbolOnlyHelp(item.status.chip->label, item.status.chipHelp);
  } else {
    item.status.shortHelp = item.status.text;
  }

  const auto meta = catalog_.meta(server.name);
  item.showsUpdate = hasUpdate(server.name);
  // meta is dereferenced without a check because hasUpdate looked up the same name and found a
  // latest version.
  if (item.showsUpdate) {
    item.updateText = "v" + *meta->latestVersion;
    item.updateSymbolOnlyHelp = symbolOnlyHelp(item.updateText, rowUpdateHelp);
  }
  if (meta) item.variantNote = meta->variantNote;
  item.isRemote = server.isRemote;
  item.remoteSymbolOnlyHelp = symbolOnlyHelp(remoteText, remoteHelp);
  item.isDirect = isDirect(server);
  if (item.isDirect) {
    item.exposureText = "direct";
    item.exposureTint = ServersTint::accent;
    item.exposureHelp = "Tools exposed directly to the host LLM (full schemas in context)";
    item.exposureSymbol = directSymbol;
    item.exposureActionTitle = "Make routed";
  } else {
    item.exposureText = "routed";
    item.exposureTint = ServersTint::secondary;
    item.exposureHelp = "Tools stay behind the router's search/execute hop";
    item.exposureSymbol = routedSymbol;
    item.exposureActionTitle = "Make direct";
  }
  item.exposureSymbolOnlyHelp = symbolOnlyHelp(item.exposureText, item.exposureHelp);
  item.activeHelp =
      server.isActive ? "Active \u2014 tools are routed" : "Inactive \u2014 tools are excluded";
  item.activeText = server.isActive ? "Active" : "Inactive";
  return item;
}

// A returned adoption means nothing was written and the switch keeps its old state; nullopt means
// the change went to the manager.
std::optional<ServerAdoption> ServerItemModel::setActive(const MCPServer& server, bool active) {
  if (auto adoption = ServerAdoption::forSwitch(manager_, server, active)) return adoption;
  MCPServer copy = server;
  copy.isActive = active;
  manager_.updateServer(copy);
  return std::nullopt;
}

// Writes without asking ServerAdoption::forSwitch, so call it only once the user has confirmed.
void ServerItemModel::confirmSwitchOn(const MCPServer& server) {
  MCPServer copy = server;
  copy.isActive = true;
  manager_.updateServer(copy);
}

void ServerItemModel::presentAdoption(const ServerAdoption& adoption, const MCPServer& server) {
  if (!presenter_) return;
  // The server is captured by value because the caller's reference may be gone by the time the
  // user confirms. The model is captured by pointer and must still exist then.
  presenter_(adoption, [this, server] { confirmSwitchOn(server); });
}

void ServerItemModel::setExposure(const MCPServer& server, const std::string& exposure) {
  MCPServer copy = server;
  copy.exposure = exposure;
  manager_.updateServer(copy);
}

// Any exposure other than exactly "direct" counts as routed, so toggling an empty or unknown value
// gives "direct".
void ServerItemModel::toggleExposure(const MCPServer& server) {
  setExposure(server, isDirect(server) ? "routed" : "direct");
}

void ServerItemModel::refreshTools(const MCPServer& server) { manager_.harvestTools(server.name); }

void ServerItemModel::remove(const MCPServer& server) { manager_.deleteServer(server.id); }

}  // namespace varno
