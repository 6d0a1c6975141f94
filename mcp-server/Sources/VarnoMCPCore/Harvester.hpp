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

// Thrown by a harvester that has nothing to harvest with.
class HarvestUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A harvester for builds without a way to reach child servers: every harvest throws
// HarvestUnavailableError, so adds still register their servers and `varno_harvest` says why
// nothing happened.
class UnavailableHarvester : public Harvester {
 public:
  std::vector<HarvestSummary> harvest(StoreManager& store,
                                      const std::optional<std::string>& serverName) override;
};

}  // namespace varno
