#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoMCPCore/AddServerArgs.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"
#include "VarnoMCPCore/TrustedDomains.hpp"

namespace varno {
namespace {

// " — harvested <n> tool(s)" or the failure note, from the first result of harvesting a newly
// added server. A harvest that gives nothing or throws adds nothing: the server stays
// registered either way.
std::string harvestNote(const ServerContext& context, const std::string& name) {
  std::vector<HarvestResult> results;
  try {
    results = context.harvester.harvestAfterAdd(context.store, name);
  } catch (const std::exception&) {
    return {};
  }
  if (results.empty()) return {};
  const HarvestResult& first = results.front();
  if (first.ok) return " \u2014 harvested " + std::to_string(first.toolCount) + " tool(s)";
  return " \u2014 registered, but harvest failed (" + first.error.value_or("?") +
         "); run varno_harvest once it's reachable";
}

// A change asked of a server that is not there writes nothing and says so, naming the server
// and where the names are.
ToolError unknownServer(const std::string& name) {
  return ToolError(ToolError::notFound,
                   "no server named '" + name + "'; varno_servers_list shows the servers");
}

}  // namespace

std::string serversListTool(const ToolArguments&, const ServerContext& context) {
  const std::vector<ServerInfo> servers = context.store.listServers();
  if (servers.empty()) return "No servers configured.";
  std::string text = "Servers:";
  for (const ServerInfo& server : servers) {
    text += "\n- " + server.name + " \u2014 " + std::string(activeWord(server.active)) + ", " +
            std::string(rawValue(server.exposure));
  }
  return text;
}

std::string serverAddTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  if (!name || trimSpacesAndTabs(*name).empty())
    throw ToolError(ToolError::invalidParams, "name required");
  requireServerName(*name);

  ServerEntry entry;
  try {
    entry = serverEntryFromAddArgs(args);
  } catch (const AddServerArgError& error) {
    throw ToolError(ToolError::invalidParams, error.message());
  }

  std::string note;
  if (entry.url) {
    const RemoteTrust trust = remoteTrust(*entry.url, *name, trustedDomainHosts());
    if (!trust.active) entry.disabled = true;
    note = trust.note;
  }

  storeOperation("addServer", [&] { context.store.addServer(*name, entry); });

  const std::string added =
      "added " + std::string(entry.url ? "remote" : "local") + " server '" + *name + "'" + note;
  if (entry.disabled == true) return added;
  return added + harvestNote(context, *name);
}

std::string serverToggleTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  const std::optional<bool> active = boolArg(args, "active");
  if (!name || !active) throw ToolError(ToolError::invalidParams, "name and active required");
  bool found = false;
  storeOperation("toggle", [&] { found = context.store.toggleServer(*name, *active); });
  if (!found) throw unknownServer(*name);
  return *name + " \u2192 " + std::string(activeWord(*active));
}

std::string serverSetExposureTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  const std::optional<std::string> exposure = str(args, "exposure");
  const std::optional<ExposureMode> mode =
      exposure ? exposureModeFromRawValue(*exposure) : std::nullopt;
  if (!name || !mode) {
    throw ToolError(ToolError::invalidParams, "name and exposure ('routed'|'direct') required");
  }
  bool found = false;
  storeOperation("setExposure", [&] { found = context.store.setExposure(*name, *mode); });
  if (!found) throw unknownServer(*name);
  return *name + " exposure \u2192 " + std::string(rawValue(*mode));
}

std::string serverRemoveTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  if (!name) throw ToolError(ToolError::invalidParams, "name required");
  bool found = false;
  storeOperation("remove", [&] { found = context.store.removeServer(*name); });
  if (!found) throw unknownServer(*name);
  return "removed " + *name;
}

std::string harvestTool(const ToolArguments& args, const ServerContext& context) {
  std::vector<HarvestResult> results;
  storeOperation("harvest",
                 [&] { results = context.harvester.harvest(context.store, str(args, "name")); });
  if (results.empty()) return "Nothing harvested.";
  std::string text = "Harvested:";
  for (const HarvestResult& result : results) {
    text += "\n- " + result.server + ": " + std::to_string(result.toolCount) + " tools";
    if (!result.ok) text += " (FAILED: " + result.error.value_or("?") + ")";
  }
  return text;
}

}  // namespace varno
