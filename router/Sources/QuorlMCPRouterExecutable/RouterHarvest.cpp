/*
 * Answers a harvest request in two steps, so that the event loop never waits. admit() checks the
 * params and takes a place at the gate, giving either an answer to send at once or a Job; run()
 * then does the slow work with that Job on another thread. The Job owns the place, so it is given
 * back when the Job is destroyed, whichever way run() ends.
 */
#include "QuorlMCPRouterExecutable/RouterHarvest.hpp"

#include <cstdlib>

#include "QuorlMCPOps/ChildHandshakeLimit.hpp"
#include "QuorlMCPOps/ErrorText.hpp"
#include "QuorlMCPOps/Operations.hpp"
#include "QuorlMCPRouterExecutable/RouterOptions.hpp"

namespace varno {

RouterHarvest::RouterHarvest(const ChildMCPOrchestrator& orchestrator, const StoreManager& store,
                             std::chrono::milliseconds timeLimit)
    : orchestrator_(orchestrator), store_(store), timeLimit_(timeLimit) {}

std::chrono::milliseconds RouterHarvest::harvestTimeLimit() {
  if (const char* text = std::getenv("VARNO_HARVEST_TIME_LIMIT_MS")) {
    // "0" is accepted and means no time at all; "-5", "2s" or an empty value is passed over and
    // the usual limit holds.
    if (const auto value = parseSignedInteger(text); value && *value >= 0) {
      return std::chrono::milliseconds(*value);
    }
  }
  return kChildHandshakeLimit;
}

std::variant<ToolAnswer, RouterHarvest::Job> RouterHarvest::admit(
    const std::optional<AnyCodable>& params) {
  std::optional<std::string> name;
  if (params && params->is_object()) {
    // A null name counts as no name, so it asks for every server.
    if (const auto member = params->find("name"); member != params->end() && !member->is_null()) {
      if (!member->is_string()) {
        return ToolAnswer::failure(kInvalidParamsCode, "The server name must be a string");
      }
      name = member->get<std::string>();
    }
  }
  HarvestGate::Entry entry = gate_.enter(name);
  if (!entry.pass) {
    if (entry.refusal == HarvestGate::Refusal::serverBusy) {
      // The gate reports a busy server only for a name it was given, so `name` holds a value here.
      return ToolAnswer::failure(kInternalErrorCode, "A harvest of \"" + *name +
                                                         "\" is already running; try again "
                                                         "when it has finished.");
    }
    return ToolAnswer::failure(
        kInternalErrorCode, "The router is already running " + std::to_string(kMaxHarvestsAtOnce) +
                                " harvests; try again when one has finished.");
  }
  return Job{std::move(*entry.pass), std::move(name)};
}

ToolAnswer RouterHarvest::run(Job job) {
  AnyCodable results = AnyCodable::array();
  try {
    const Operations operations(store_);
    if (job.name) {
      // Checked before the harvest, so a refused server starts no child.
      if (!orchestrator_.findEligible(store_, *job.name)) {
        return ToolAnswer::failure(kInvalidParamsCode, orchestrator_.notEligibleText(*job.name));
      }
      for (const HarvestResult& result : operations.harvest(job.name, timeLimit_)) {
        results.push_back(result.toJson());
      }
    } else {
      for (const ServerInfo& server : orchestrator_.eligibleServers(store_)) {
        // Given back at the end of each round, before the next server is claimed. A request thus
        // never holds one server while it waits for another, and two requests over every server
        // cannot block each other for good.
        const HarvestGate::ServerClaim claim = gate_.claim(server.name);
        try {
          for (const HarvestResult& result : operations.harvest(server.name, timeLimit_)) {
            results.push_back(result.toJson());
          }
        } catch (const std::exception& error) {
          // Removed since it was listed, say: the others are still harvested.
          results.push_back(
              HarvestResult{server.name, 0, false, "Harvest error: " + errorText(error)}.toJson());
        }
      }
    }
  } catch (const std::exception& error) {
    // For a single named server a failed harvest ends here and becomes the answer itself, not an
    // entry in the results.
    return ToolAnswer::failure(kInternalErrorCode, errorText(error));
  }
  return ToolAnswer::value({{"results", std::move(results)}});
}

}  // namespace varno
