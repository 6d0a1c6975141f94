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
// environment) or a remote one (a url, with its headers).
struct ImportedServer {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;

  // The store entry: "command" with "args" and "env" when not empty, or "url" with "headers"
  // when not empty.
  AnyCodable entry() const;

  friend bool operator==(const ImportedServer&, const ImportedServer&) = default;
};

// The servers of one configuration file that can be started: those with a command, and remote
// ones with a url. A file that cannot be read or parsed gives none.
std::vector<ImportedServer> readServers(const std::filesystem::path& file,
                                        const ClientProfile& profile);

// The servers of every existing file of the profile, in file order, without the router's own
// entries; a name listed by an earlier file is not taken again.
std::vector<ImportedServer> collect(const ClientProfile& profile);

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
// is added (the onboarding moves its secrets into the vault there).
using BeforeAdd = std::function<void(ImportedServer&)>;
std::vector<std::string> addToRouterConfig(const std::vector<ImportedServer>& servers,
                                           const std::filesystem::path& routerConfig,
                                           const BackupRetention& backups,
                                           const BeforeAdd& beforeAdd = {});

}  // namespace varno::ServerImport
