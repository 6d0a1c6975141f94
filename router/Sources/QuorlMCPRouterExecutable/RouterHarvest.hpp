#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPRouterExecutable/HarvestGate.hpp"
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The answer to kRouterHarvestMethod. params: {"name": <server>} for one server, none or no name
// for every server the router may start. Answers {"results": [<HarvestResult>, …]}.
//
// The request reaches only what a routed call of this router reaches: a server outside its
// namespace, switched off, unknown or the router's own entry is refused as a routed call is
// (-32602, the same text), before anything starts or the vault is asked. A harvest starts a
// child and may wait for the user's consent to a secret, so at most kMaxHarvestsAtOnce requests
// run at once and one server is harvested by one request at a time; a request beyond that is
// refused at once (-32603, saying why) rather than queued, so a burst costs neither threads nor
// children. -32602 as well when "name" is not a string.
//
// Every harvest ends: a server whose handshake and tool list take longer than the time limit
// fails with "Harvest error: MCP timeout: Harvest of \"<server>\" timed out after <ms>ms" and
// its child is stopped.
class RouterHarvest {
 public:
  static constexpr std::size_t kMaxHarvestsAtOnce = 4;

  // A request given its place: run() it on a thread of its own.
  struct Job {
    HarvestGate::Pass pass;
    std::optional<std::string> name;
  };

  // Both must outlive this. Each server's harvest gets `timeLimit` (see harvestTimeLimit()).
  RouterHarvest(const ChildMCPOrchestrator& orchestrator, const StoreManager& store,
                std::chrono::milliseconds timeLimit);

  // The router's handshake limit (kChildHandshakeLimit), unless VARNO_HARVEST_TIME_LIMIT_MS
  // holds a number of milliseconds of at least 0: a way to try a slow server, and for tests.
  static std::chrono::milliseconds harvestTimeLimit();

  // Reads the params and takes a place, or gives the answer to send now. Reads nothing and
  // never waits, so the event loop may call it.
  std::variant<ToolAnswer, Job> admit(const std::optional<AnyCodable>& params);

  // The harvest itself; blocks while children start and answer.
  ToolAnswer run(Job job);

 private:
  const ChildMCPOrchestrator& orchestrator_;
  const StoreManager& store_;
  const std::chrono::milliseconds timeLimit_;
  HarvestGate gate_{kMaxHarvestsAtOnce};
};

}  // namespace varno
