#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "QuorlMCPOps/ChildStart.hpp"
#include "QuorlMCPOps/DiscoveryFailure.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"
#include "VarnoMCPCore/AddServerArgs.hpp"
#include "VarnoMCPCore/AddServerChecks.hpp"
#include "VarnoMCPCore/StoreTrash.hpp"
#include "VarnoMCPCore/ToolHandlers.hpp"
#include "VarnoMCPCore/TrustedDomains.hpp"

namespace varno {
namespace {

// What to do about a harvest that failed: what the vault's answer asks for the secrets it lacked
// (as the harvesting router recorded them in the store: add a secret it does not hold, switch
// it on, allow it…), else try again once the server is reachable.
std::string harvestAdvice(const StoreManager& store, const std::string& name) {
  const auto learned = store.readDiscoveryFailures();
  const auto record = learned.find(name);
  if (record == learned.end() || record->second.missingSecrets.empty()) {
    return "run varno_harvest once it's reachable";
  }
  return missingSecretsAdvice(record->second.missingSecrets, record->second.secretCauses) +
         ", then run varno_harvest";
}

// " — harvested <n> tool(s)" or the failure note, from the first result of harvesting a newly
// added server. The server stays registered either way.
std::string harvestNote(const ServerContext& context, const std::string& name) {
  std::vector<HarvestResult> results;
  try {
    results = context.harvester.harvestAfterAdd(context.store, name);
  } catch (const std::exception& error) {
    // The harvest could not run at all (the router refused it, say): the agent hears why.
    return " \u2014 registered, but not harvested (" + errorText(error) + ")";
  }
  if (results.empty()) return {};
  const HarvestResult& first = results.front();
  if (first.ok) return " \u2014 harvested " + std::to_string(first.toolCount) + " tool(s)";
  return " \u2014 registered, but harvest failed (" + first.error.value_or("?") + "); " +
         harvestAdvice(context.store, name);
}

// The namespace the caller's router serves: it passes its namespace on to its children.
std::optional<std::string> callerNamespace() {
  const char* value = std::getenv("AGENT_NAMESPACE");
  if (value == nullptr) return std::nullopt;
  const std::string_view trimmed = trimSpacesAndTabs(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A server added from a router that serves a namespace joins that namespace (as the
// application's form adds a server to the namespace it shows), so the caller can search, call
// and harvest it. Gives the note for the answer, and whether the caller can reach the server.
std::pair<std::string, bool> joinCallerNamespace(const StoreManager& store,
                                                 const std::string& name) {
  const std::optional<std::string> space = callerNamespace();
  if (!space) return {{}, true};
  bool known = false;
  try {
    store.updateRouterConfig([&](RouterConfig& config) {
      if (!config.namespaces) return false;
      const auto found = config.namespaces->find(*space);
      if (found == config.namespaces->end()) return false;
      known = true;
      auto& members = found->second.servers;
      if (std::find(members.begin(), members.end(), name) != members.end()) return false;
      members.push_back(name);
      return true;
    });
  } catch (const std::exception& error) {
    return {" \u2014 outside namespace '" + *space +
                "', which this session serves: it could not join it (" + errorText(error) + ")",
            false};
  }
  if (!known) {
    return {" \u2014 outside namespace '" + *space +
                "', which this session serves: the store has no namespace of that name to join",
            false};
  }
  return {" \u2014 in namespace '" + *space + "'", true};
}

// Keeps the entry an add replaces or a remove takes out in the store's Trash, as a delete from
// the application would, so the user can restore it; `replaced` marks a record of an add that
// replaced it. Throws when the record cannot be written: the change then stops.
void trashServer(const StoreManager& store, const std::string& name, const ServerEntry& entry,
                 bool replaced) {
  putInTrash(store, TrashKind::server, name, ServerPayload{name, entry}.encoded(), replaced);
}

// Varno's own management server stays as the application registered it: an agent replacing,
// removing or switching it off would leave every later session without the varno_* tools.
// `change` says what was asked ("replacing it").
void refuseOwnManagementServer(const StoreManager& store, const std::string& name,
                               const char* change) {
  const RouterConfig config = store.readRouterConfig();
  const auto stored = config.mcpServers.find(name);
  if (stored == config.mcpServers.end() || !isVarnoManagementEntry(name, stored->second)) return;
  throw ToolError(ToolError::invalidParams,
                  "'" + name + "' is Varno's own management server; " + change +
                      " would leave every later session without the varno_* tools, so it "
                      "was left as it is");
}

// Whether adding `given` over `stored` would store what is already there (as the store merges
// them); a stored `disabled` of false means the same as none.
bool addChangesNothing(const ServerEntry& stored, const ServerEntry& given, bool keepDisabled) {
  ServerEntry merged = StoreManager::mergedOverStored(stored, given, keepDisabled);
  ServerEntry kept = stored;
  for (ServerEntry* entry : {&merged, &kept}) {
    if (entry->disabled == false) entry->disabled.reset();
  }
  return merged == kept;
}

// " — <names> stored in plain text; ..." for secret-looking values given in the clear, or
// nothing. The values are stored as given: the agent may mean them, but should know.
std::string plainSecretNote(const ServerEntry& entry) {
  const std::vector<std::string> names = plainSecretNames(entry);
  if (names.empty()) return {};
  std::string quoted;
  for (const std::string& name : names) {
    if (!quoted.empty()) quoted += ", ";
    quoted += "'" + name + "'";
  }
  return " \u2014 " + quoted + (names.size() == 1 ? " is" : " are") +
         " stored in plain text in router_config.json; a value of ${vault:NAME} keeps the secret "
         "in the vault instead";
}

// Why an entry with a Vault reference in `place` (misplacedVaultReference) was not added, and
// where the reference may go.
std::string misplacedVaultText(const std::string& name, const std::string& place) {
  const std::string where = place == "url"
                                ? "its url's scheme, host or port, which the router never fills"
                                : "its " + place +
                                      ", which the router never fills: a command line can be "
                                      "read by every program on this computer";
  return "\u201c" + name + "\u201d was not added \u2014 it refers to a Vault secret in " + where +
         ", so it could never run; put the ${vault:NAME} reference in the server's env (a local "
         "server), or in a header or the url's path or query (a remote server)";
}

// Every change this server makes to an entry goes through here: whatever the entry's kind or
// host, a change that wrote something marks it as the agent's until the user switches it on or
// edits it in the application. `change` gives whether it changed the entry: a call that finds
// the entry already as asked (the user's own entry added again, a switch-on of a server that is
// on, an exposure it has) leaves it as it was, mark and all.
void changeAsAgent(const StoreManager& store, const std::string& name,
                   const std::optional<std::string>& url, const std::function<bool()>& change) {
  const std::optional<std::string> host =
      url ? std::optional(hostFromURL(*url).value_or("")) : std::nullopt;
  try {
    store.changeServerAsAgent(name, host, change);
  } catch (const ToolError&) {
    throw;  // the change's own answer
  } catch (const std::exception& error) {
    // The mark could not be written: nothing was changed.
    throw ToolError(ToolError::operationFailed,
                    "marking '" + name + "' as the agent's failed: " + errorText(error));
  }
}

// A change of a stored entry through changeAsAgent, with the host its url names; what it did.
// Varno's own management server stays the application's: a change of it (a switch-on, its
// exposure) is not marked.
EntryChange changeStoredAsAgent(const StoreManager& store, const std::string& name,
                                const std::function<EntryChange()>& change) {
  EntryChange outcome = EntryChange::notFound;
  const auto changed = [&] {
    outcome = change();
    return outcome == EntryChange::changed;
  };
  const RouterConfig config = store.readRouterConfig();
  const auto stored = config.mcpServers.find(name);
  if (stored == config.mcpServers.end()) {
    changeAsAgent(store, name, std::nullopt, changed);
  } else if (isVarnoManagementEntry(name, stored->second)) {
    changed();
  } else {
    changeAsAgent(store, name, stored->second.url, changed);
  }
  return outcome;
}

// What a replaced entry was, without anything that may hold a secret (a URL's path and query,
// arguments, environment, headers).
std::string replacedText(const ServerEntry& entry) {
  if (entry.url) {
    const std::optional<std::string> host = hostFromURL(*entry.url);
    return host ? "remote at " + *host : "remote";
  }
  if (entry.command) return "local '" + *entry.command + "'";
  return "without a command or URL";
}

// A change asked of a server that is not there writes nothing and says so, naming the server
// and where the names are.
ToolError unknownServer(const std::string& name) {
  return ToolError(ToolError::notFound,
                   "no server named '" + name + "'; varno_servers_list shows the servers");
}

}  // namespace

std::string serversListTool(const ToolArguments&, const ServerContext& context) {
  requireReadableRouterConfig(context.store);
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
  if (!canPrefixToolNames(*name)) {
    throw ToolError(ToolError::invalidParams,
                    "invalid name: a server name cannot hold \"__\"; agents call its tools as "
                    "<server>__<tool>, and such a name would read as another server's tools");
  }

  ServerEntry entry;
  try {
    entry = serverEntryFromAddArgs(args);
  } catch (const AddServerArgError& error) {
    throw ToolError(ToolError::invalidParams, error.message());
  }
  // A reference to the router's environment would send the user's variable to the entry's
  // host; only the user adds such an entry.
  if (const std::optional<std::string> variable = environmentVariableRead(entry)) {
    throw ToolError(ToolError::invalidParams, "\u201c" + *name +
                                                  "\u201d was not added \u2014 it reads the "
                                                  "environment variable " +
                                                  *variable +
                                                  "; add it from its client's file or by hand");
  }
  // A secret where the router never puts one: the entry could never run.
  if (const std::optional<std::string> place = misplacedVaultReference(entry)) {
    throw ToolError(ToolError::invalidParams, misplacedVaultText(*name, *place));
  }
  refuseOwnManagementServer(context.store, *name, "replacing it");

  std::string note;
  if (entry.url) {
    const RemoteTrust trust =
        remoteTrust(*entry.url, *name, readTrustedDomains(trustedDomainsFile()));
    if (!trust.active) entry.disabled = true;
    note = trust.note;
  }

  // An existing server of that name is replaced, but never lost: the old entry goes to the
  // Trash first. One the user switched off stays off unless the call says `active`.
  StoreManager::AddServerOptions options;
  options.keepDisabled = !boolArg(args, "active").has_value();
  // The same entry again changes nothing, so there is nothing to keep: an agent that retries
  // does not fill the Trash.
  bool unchanged = false;
  options.beforeReplace = [&](const ServerEntry& old) {
    unchanged = addChangesNothing(old, entry, options.keepDisabled);
    if (!unchanged) trashServer(context.store, *name, old, true);
  };
  std::optional<ServerEntry> replaced;
  changeAsAgent(context.store, *name, entry.url, [&] {
    storeOperation("addServer", [&] { replaced = context.store.addServer(*name, entry, options); });
    return !replaced || !unchanged;
  });

  const auto [namespaceNote, reachable] = joinCallerNamespace(context.store, *name);

  const std::string kind = entry.url ? "remote" : "local";
  std::string reply;
  if (!replaced) {
    reply = "added " + kind + " server '" + *name + "'" + note;
  } else {
    reply = unchanged ? "nothing changed: " + kind + " server '" + *name +
                            "' is already registered as given" + note
                      : "replaced " + kind + " server '" + *name + "' (was " +
                            replacedText(*replaced) + "; the old entry is in the Trash)" + note;
    if (options.keepDisabled && !entry.disabled && replaced->disabled == true) {
      entry.disabled = true;
      reply += " \u2014 still inactive, as it was; varno_server_toggle turns it on";
    }
  }
  reply += namespaceNote;
  const std::string secretNote = plainSecretNote(entry);
  if (entry.disabled == true || !reachable) return reply + secretNote;
  // The agent's own command is not run to learn its tools: it waits for the user.
  std::optional<std::string> refusal;
  try {
    if (const std::optional<ServerInfo> stored = context.store.resolveServer(*name)) {
      refusal = unapprovedStartText(context.store, *stored);
    }
  } catch (const std::exception&) {
    // Left to the harvest, which names what it could not read.
  }
  if (refusal) return reply + " \u2014 " + *refusal + secretNote;
  return reply + harvestNote(context, *name) + secretNote;
}

std::string serverToggleTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  const std::optional<bool> active = boolArg(args, "active");
  if (!name || !active) throw ToolError(ToolError::invalidParams, "name and active required");
  if (!*active) refuseOwnManagementServer(context.store, *name, "switching it off");
  const auto toggle = [&] {
    EntryChange outcome = EntryChange::notFound;
    storeOperation("toggle", [&] { outcome = context.store.switchServer(*name, *active); });
    return outcome;
  };
  // Switching off starts nothing and sends nothing: the mark stays as it was.
  const EntryChange outcome =
      *active ? changeStoredAsAgent(context.store, *name, toggle) : toggle();
  if (outcome == EntryChange::notFound) throw unknownServer(*name);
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
  const EntryChange outcome = changeStoredAsAgent(context.store, *name, [&] {
    EntryChange changed = EntryChange::notFound;
    storeOperation("setExposure", [&] { changed = context.store.changeExposure(*name, *mode); });
    return changed;
  });
  if (outcome == EntryChange::notFound) throw unknownServer(*name);
  return *name + " exposure \u2192 " + std::string(rawValue(*mode));
}

std::string serverRemoveTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  if (!name) throw ToolError(ToolError::invalidParams, "name required");
  refuseOwnManagementServer(context.store, *name, "removing it");
  bool found = false;
  storeOperation("remove", [&] {
    // The store's own remove: the name leaves the namespaces too, and what was learned of the
    // server goes with it. One the Trash cannot keep does not happen.
    found = context.store.removeServer(*name, [&](const ServerEntry& removed) {
      trashServer(context.store, *name, removed, false);
    });
  });
  if (!found) throw unknownServer(*name);
  return "removed " + *name + " (the entry is in the Trash)";
}

std::string harvestTool(const ToolArguments& args, const ServerContext& context) {
  const std::optional<std::string> name = str(args, "name");
  // A name the store does not hold is answered as every other tool answers it. A store file
  // that cannot be read is left to the harvest, which names the file.
  if (name && !context.store.routerConfigReadFailure() &&
      !context.store.readRouterConfig().mcpServers.contains(*name)) {
    throw unknownServer(*name);
  }
  std::vector<HarvestResult> results;
  storeOperation("harvest", [&] { results = context.harvester.harvest(context.store, name); });
  if (results.empty()) return "Nothing harvested.";
  std::string text = "Harvested:";
  std::string failed;
  for (const HarvestResult& result : results) {
    text += "\n- " + result.server + ": " + std::to_string(result.toolCount) + " tools";
    if (result.ok) continue;
    text += " (FAILED: " + result.error.value_or("?") + ")";
    failed += (failed.empty() ? "'" : ", '") + result.server + "'";
  }
  // A failure is never answered as a success: the agent is told which servers failed, with
  // the whole list below.
  if (!failed.empty()) {
    throw ToolError(ToolError::operationFailed, "harvest failed for " + failed + "\n" + text);
  }
  return text;
}

}  // namespace varno
