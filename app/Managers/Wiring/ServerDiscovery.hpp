#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/DiscoveredServer.hpp"

// What a client's configuration files list, for the onboarding screens. Reading never fails: a
// file that is missing, unreadable or unparseable lists nothing (the onboarding scan reports
// unusable files itself).
namespace varno::ServerDiscovery {

// Every server the profile's existing files list; a name listed by an earlier file is not
// listed again. JSON files contribute in name order, TOML files in file order.
std::vector<DiscoveredServer> discoveredServers(const ClientProfile& profile);

// The servers of one JSON file at the servers key path, by name; with `bareReferences`, the
// headers' "${NAME}" variables are read in the store's form; with `perProjectSwitches`, the
// projects that switch a server off are read too.
std::vector<DiscoveredServer> discoverJSON(const std::filesystem::path& file,
                                           const std::vector<std::string>& serversPath,
                                           bool bareReferences = false,
                                           bool perProjectSwitches = false);

// The servers of one TOML file, as its parser reads them, in the order the file writes them.
std::vector<DiscoveredServer> discoverTOML(const std::filesystem::path& file);

// "<command> <args…>", else "<url> (remote)", else "—".
std::string detail(const std::optional<std::string>& command,
                   const std::optional<std::vector<std::string>>& args,
                   const std::optional<std::string>& url);

// "cmd:<command>|args:<args joined by spaces>|env:<K=V,…>|url:<url>|hdr:<K=V,…>", maps in key
// order; an absent part is empty after its prefix.
std::string fingerprint(const std::optional<std::string>& command,
                        const std::optional<std::vector<std::string>>& args,
                        const std::optional<std::map<std::string, std::string>>& env,
                        const std::optional<std::string>& url,
                        const std::optional<std::map<std::string, std::string>>& headers);

}  // namespace varno::ServerDiscovery
