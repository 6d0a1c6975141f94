#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varno {

class StoreManager;

// The outcome of harvesting one server, as the tools report it.
struct HarvestSummary {
  std::string server;
  long long toolCount = 0;
  bool ok = false;
  std::optional<std::string> error;
};

// Connects to servers of the store, fetches their tool lists and caches them. The tools harvest
// only through this seam, so the programs decide what does the work.
class Harvester {
 public:
  virtual ~Harvester() = default;

  // One summary per server tried: the named one (whatever its state), or every active server
  // when no name is given. Throws when the harvest cannot run at all (for example an unknown
  // server name); the error's what() is reported to the agent.
  virtual std::vector<HarvestSummary> harvest(StoreManager& store,
                                              const std::optional<std::string>& serverName) = 0;
};

// Harvests through the operations facade: one connection per server, schema cache replaced,
// connection closed; each server's failure becomes a failed summary.
class OperationsHarvester : public Harvester {
 public:
  std::vector<HarvestSummary> harvest(StoreManager& store,
                                      const std::optional<std::string>& serverName) override;
};

}  // namespace varno
