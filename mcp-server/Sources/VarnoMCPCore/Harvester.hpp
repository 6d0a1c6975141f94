#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPOps/HarvestResult.hpp"

namespace varno {

class StoreManager;

// Connects to servers of the store, fetches their tool lists and caches them. The tools harvest
// only through this seam, so the programs decide what does the work.
class Harvester {
 public:
  virtual ~Harvester() = default;

  // One result per server tried: the named one (whatever its state), or every active server
  // when no name is given. Throws when the harvest cannot run at all (for example an unknown
  // server name); the error's what() is reported to the agent.
  virtual std::vector<HarvestResult> harvest(StoreManager& store,
                                             const std::optional<std::string>& serverName) = 0;
};

// Harvests through the operations facade: one connection per server, schema cache replaced,
// connection closed; each server's failure becomes a failed result.
class OperationsHarvester : public Harvester {
 public:
  std::vector<HarvestResult> harvest(StoreManager& store,
                                     const std::optional<std::string>& serverName) override;
};

}  // namespace varno
