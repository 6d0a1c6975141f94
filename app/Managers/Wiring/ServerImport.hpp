#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Wiring/ClientProfile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "VarnoControlPlane/BackupRetention.hpp"

// Copies the servers a client had configured into the store's router_config.json, so that the
// router can start them once the client's own list is replaced by the router entry.
namespace varno::ServerImport {

// One server as it goes into the store: a local one (a command, with its arguments and
// environment) or a remote one (a url, with its headers), with the client's switches.
struct ImportedServer {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;
  // Variables passed on from the client's environment when set (a local server's `env_vars`),
  // in the client's order; not in `env`.
  std::vector<std::string> envVars = {};
  // "sse" for a remote server of the older HTTP+SSE kind (the store keeps the client's mark);
  // absent for every other server.
  std::optional<std::string> type = std::nullopt;
  // The client has the server switched off.
  bool disabled = false;
  // The projects the client switched the server off in, while it offers it everywhere else
  // (ProjectSwitches): the entry stays on and names them, the router does not offer it in them,
  // and eject gives such a client the server back as it was.
  std::vector<std::string> disabledInProjects = {};
  // The folder the client starts the local server in, when it names one (its "cwd").
  std::optional<std::string> cwd = std::nullopt;
  // The tools the client switched off.
  std::vector<std::string> disabledTools = {};
  // The only tools the client lets the server offer, when it names them.
  std::optional<std::vector<std::string>> enabledTools = std::nullopt;

  // Whether the server goes into the store switched off only because the client lets it offer
  // some tools alone and the store does not know its tools yet.
  bool waitsForItsTools(const std::optional<std::vector<std::string>>& knownTools) const {
    return enabledTools && !knownTools && !disabled;
  }

  // The store entry: "command" with "args", "env" and "envVars" when not empty, or "url" with
  // "headers" when not empty and "type" when marked; "disabled" when switched off; "tools" with
  // "enabled": false for each tool switched off. A server with an allow-list is marked
  // "enabledToolsOnly" and its tools are marked "enabled": true; every other tool of
  // `knownTools` is switched off, and while the tools are not known the whole server is, marked
  // "disabledUntilToolsKnown" so that the switch is not taken for the user's. A server switched
  // off in some projects keeps its switch, with "disabledInProjects" naming them; a local
  // server's folder is its "cwd".
  AnyCodable entry(const std::optional<std::vector<std::string>>& knownTools = std::nullopt) const;

  friend bool operator==(const ImportedServer&, const ImportedServer&) = default;
};

// The servers of one configuration file that can be started: those with a command, and remote
// ones with a url. A file that cannot be read or parsed gives none.
std::vector<ImportedServer> readServers(const std::filesystem::path& file,
                                        const ClientProfile& profile);

// The same for a configuration file's text, read as `format` (and, for a client whose values
// name variables as "${NAME}", with `bareReferences`; for one that switches servers off per
// project, with `perProjectSwitches`).
std::vector<ImportedServer> serversIn(const std::string& text, const WiringFormat& format,
                                      bool bareReferences, bool perProjectSwitches = false);

// The servers of every existing file of the profile, in file order, without the router's own
// entries; a name listed by an earlier file is not taken again.
std::vector<ImportedServer> collect(const ClientProfile& profile);

// Whether importing a server named `name` with an allow-list of tools would switch it off to
// wait for its tools: the store at `routerConfig` has no server of that name (its own entry
// would win) and no tools cached for it.
bool wouldWaitForTools(const std::filesystem::path& routerConfig, const std::string& name);

// Adds every server whose name the store does not have yet to the router configuration at
// `routerConfig`, and returns the added names, ascending. The store's own entries win and stay
// as they are. The file is handled as generic JSON: every other member passes through, its
// keys are sorted, it has no final line break, and an existing file is backed up first. The
// file is not written when nothing is added.
//
// A file that exists but cannot be read, is not JSON or is not an object is never replaced:
// this throws ControlPlaneError::unreadable naming it, and nothing is written. Also throws the
// backup's error and the file system's own errors (nothing written then either).
//
// `beforeAdd`, when given, may change each server the store does not have yet just before it
// is added (the onboarding moves its secrets into the vault there). A server with an allow-list
// of tools takes the tools the store has cached for its name as its known tools.
using BeforeAdd = std::function<void(ImportedServer&)>;
std::vector<std::string> addToRouterConfig(const std::vector<ImportedServer>& servers,
                                           const std::filesystem::path& routerConfig,
                                           const BackupRetention& backups,
                                           const BeforeAdd& beforeAdd = {});

}  // namespace varno::ServerImport
