#pragma once

#include <string>
#include <vector>

#include "Managers/Onboarding/OnboardingIngest.hpp"

namespace varno {

// The agent clients as onboarding sees them: the scan of their setups, and the import of their
// servers with the wiring of the chosen ones.
class OnboardingClients {
 public:
  virtual ~OnboardingClients() = default;

  // Every client of the table, installed or not; never fails.
  virtual OnboardingScanReport scan() = 0;
  // Imports and wires the chosen clients in the table's order, calling `progress` before each.
  // Throws when the wiring cannot go on; what() is the description the user sees.
  virtual IngestReport ingest(const std::vector<std::string>& agentIDs,
                              const OnboardingIngest::Progress& progress) = 0;
  // The values an import of the chosen clients with the vault on would move into the vault (the
  // secrets of the servers the store does not hold yet), each under its variable's name; reads
  // only. None by default.
  virtual std::vector<MovedSecret> secretsToMove(const std::vector<std::string>& agentIDs) {
    (void)agentIDs;
    return {};
  }
};

}  // namespace varno
