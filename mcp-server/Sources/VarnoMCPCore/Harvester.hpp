#pragma once

#include <chrono>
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

  // The harvest of a server just added, which the add waits for: bounded in time where the
  // implementation can bound it, so a server that never answers cannot hold the add forever.
  virtual std::vector<HarvestResult> harvestAfterAdd(StoreManager& store, const std::string& name) {
    return harvest(store, name);
  }
};

// Harvests through a router of the program's own (harvestThroughRouter), the one program the
// vault broker gives secrets to: a server whose entry refers to the vault then gets its secrets
// once the user agrees, as a harvest from the command line does. The router reads the store this
// program reads (AGENT_HOME, else ~/.agent), within its namespace if one is set, and bounds each
// server's harvest by its handshake limit, the harvest after an add included. Its refusals and
// a router that cannot be started are thrown.
class RouterHarvester : public Harvester {
 public:
  std::vector<HarvestResult> harvest(StoreManager& store,
                                     const std::optional<std::string>& serverName) override;
};

// Harvests through the operations facade: one connection per server, schema cache replaced,
// connection closed; each server's failure becomes a failed result.
class OperationsHarvester : public Harvester {
 public:
  // The bound of the harvest after an add: the router's own start-up harvest limit.
  static constexpr std::chrono::milliseconds kAfterAddLimit{60000};

  explicit OperationsHarvester(std::chrono::milliseconds afterAddLimit = kAfterAddLimit)
      : afterAddLimit_(afterAddLimit) {}

  std::vector<HarvestResult> harvest(StoreManager& store,
                                     const std::optional<std::string>& serverName) override;
  // Past the limit the connection is closed and the result carries the harvest's timeout.
  std::vector<HarvestResult> harvestAfterAdd(StoreManager& store, const std::string& name) override;

 private:
  std::chrono::milliseconds afterAddLimit_;
};

}  // namespace varno
