#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Onboarding/MovedSecret.hpp"
#include "Managers/Wiring/ConfigProblem.hpp"
#include "Managers/Wiring/DiscoveredServer.hpp"
#include "Managers/Wiring/SkippedAgent.hpp"
#include "Managers/Wiring/WiringStatus.hpp"

namespace varno {

class ImportedSecrets;
class WiringManager;

// One client as the onboarding scan saw it.
struct AgentFinding {
  std::string profileID;
  std::string displayName;
  std::string symbol;
  bool installed = false;  // something exists at one of its configuration paths
  WiringStatus status = WiringStatus::notConfigured;
  std::vector<DiscoveredServer> discovered;  // without the router's own entries
  // The first configuration file that exists and cannot be read whole (any format), or that is
  // JSON, not blank and cannot be parsed.
  std::optional<ConfigProblem> configProblem;

  friend bool operator==(const AgentFinding&, const AgentFinding&) = default;
};

struct OnboardingScanReport {
  std::vector<AgentFinding> findings;  // one per client, in the client table's order

  std::vector<AgentFinding> installedFindings() const;
  // The discovered servers of every finding that are not the router.
  std::size_t totalDiscoveredServers() const;

  friend bool operator==(const OnboardingScanReport&, const OnboardingScanReport&) = default;
};

struct IngestReport {
  std::vector<std::string> importedServerNames;  // unique, ascending
  std::vector<std::string> wiredAgentIDs;        // in the client table's order
  std::vector<std::string> warnings;
  std::vector<SkippedAgent> skipped;  // in the client table's order
  // The values moved into the vault, in the order met.
  std::vector<MovedSecret> movedSecrets;

  friend bool operator==(const IngestReport&, const IngestReport&) = default;
};

// Looks at the supported clients, then takes the chosen ones over: imports their servers into
// the store and wires them to the router. Runs on the main thread.
namespace OnboardingIngest {

// (index among the chosen clients, their number, display name), before each client.
using Progress = std::function<void(std::size_t, std::size_t, const std::string&)>;

// Every client of the manager's table, installed or not; reads only, never fails.
OnboardingScanReport scan(const WiringManager& wiring);
OnboardingScanReport scan();

// Imports and wires the chosen clients in table order (unknown and repeated ids ignored).
// A client whose file cannot be used (not readable whole, not parseable, or not rewritable
// safely) is skipped and left untouched; a client whose import fails stays unwired with one
// warning. Any other wiring failure is thrown at once; clients handled before stay wired.
//
// With `secrets`, the secrets of the servers imported go into the vault; a value the vault
// refused is named in one warning, "kept in the config file: <server> (<NAME>), …".
IngestReport ingest(WiringManager& wiring, const std::vector<std::string>& agentIDs,
                    const Progress& progress, ImportedSecrets* secrets = nullptr);
IngestReport ingest(const std::vector<std::string>& agentIDs, const Progress& progress);

}  // namespace OnboardingIngest

}  // namespace varno
