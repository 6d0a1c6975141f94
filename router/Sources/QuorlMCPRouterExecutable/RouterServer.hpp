#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "QuorlMCP/Loop/EventLoop.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Stdio/StdioRequestThreads.hpp"
#include "QuorlMCP/Stdio/StdioResponseWriter.hpp"
#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPRouterExecutable/RouterHarvest.hpp"
#include "QuorlMCPRouterExecutable/RouterOptions.hpp"
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace varno {

// The router's serving side: what each input line turns into, the answers to initialize,
// tools/list, tools/call and the command-line tool's harvest request, and the reload after a
// store change.
//
// One event loop owns standard input, the standard output of every warm local child and the
// writes to standard output. A routed call to such a child is parsed, sent and answered on the
// loop's thread, with no hand-off. Every other request (and a routed call whose child must be
// started first) runs on a thread of its own and posts its answer back to the loop. Requests
// are answered as they finish, whatever their order, so a slow child never holds up the others.
// The store handle and the orchestrator are fixed once made and only read afterwards.
//
// Threads started here hold the server through a shared_ptr, so create it with make_shared.
class RouterServer : public std::enable_shared_from_this<RouterServer> {
 public:
  // The store is the default one (AGENT_HOME, else ~/.agent); nothing is read yet.
  RouterServer(const RouterOptions& options, int outputFd);

  const StoreManager& store() const { return store_; }
  ChildMCPOrchestrator& orchestrator() { return orchestrator_; }
  StdioRequestThreads& threads() { return threads_; }
  StdioResponseWriter& output() { return output_; }
  EventLoop& loop() { return loop_; }

  // One line of standard input, without its line feed, on the loop's thread: dropped when not
  // UTF-8 or blank; a request is answered on the loop or started on its own thread; a
  // response, a notification or an undecodable line is only logged.
  void handleLine(std::string_view raw);

  // What answerBeforeCatalog did with a line.
  enum class EarlyLine {
    answered,        // answered now
    waitingRequest,  // a request, left to handleLine once the catalogue is there
    waitingOther,    // anything else (no answer to give), left to handleLine as well
  };
  // One line read while the catalogue is still loading, on the loop's thread. Answered at once
  // when its answer depends on nothing loaded: initialize, and tools/list while no eligible
  // server shows its tools directly and no request read before it (`requestWaiting`) is still
  // unanswered. Anything else is left to handleLine once the catalogue is there, so every
  // other request, log line and answer keeps its order behind the load.
  EarlyLine answerBeforeCatalog(std::string_view raw, bool requestWaiting);

  // Answers one request, exactly once. Blocks while a child works.
  void processRequest(const JSONRPCRequest& request);

  // The answer of one tools/call (params: its params object).
  ToolAnswer callTool(const AnyCodable& params);

  // The store watcher's callback: rebuilds on a thread of its own, then tells the client that
  // its tool list changed. Each change gets its own rebuild and notification.
  void storeChanged();

  // Requests read and not yet answered.
  std::size_t requestsInFlight() const { return inFlight_.load(); }

 private:
  AnyCodable toolsListResult();
  // A tools/call routed to a warm child read on the loop, started here; false (nothing done)
  // when the request is anything else.
  bool startCallOnLoop(const JSONRPCRequest& request);
  // A search_tools call answered on the loop from a ready index, sparing it two hand-offs
  // between threads; false (nothing done) when it needs more than ranking.
  bool answerSearchOnLoop(const JSONRPCRequest& request);
  // A harvest request, read on the loop: refused there at once when it may not run now, else
  // run on a thread of its own.
  void startHarvest(const JSONRPCRequest& request);
  // Writes the answer on the loop's thread (posting it there from any other).
  void respond(const JSONRPCID& id, std::optional<AnyCodable> result,
               std::optional<JSONRPCError> error = std::nullopt);
  // Logs the routing line of the call being started on the loop, if not yet logged.
  void writePendingRouteLog();

  const StoreManager store_;
  // Before the orchestrator, which goes first: children it closes may still answer through
  // the loop and the output.
  EventLoop loop_;
  StdioResponseWriter output_;
  ChildMCPOrchestrator orchestrator_;
  RouterHarvest harvest_;
  StdioRequestThreads threads_;
  std::atomic<std::size_t> inFlight_{0};
  // Routed calls sent to warm children and not yet answered: while there are any, the loop
  // looks for the answer briefly before it sleeps.
  std::atomic<std::size_t> warmCallsWaiting_{0};
  // The routing line of the call startCallOnLoop is sending; loop thread only.
  const std::string* pendingRouteLog_ = nullptr;
};

// How long the loop looks for a warm child's answer before it sleeps.
inline constexpr std::chrono::microseconds kWarmAnswerPollBudget{40};

// The initialize result: protocol "2024-11-05", tools with listChanged, the router's name.
AnyCodable routerInitializeResult();

// An id as the log line on an unexpected response writes it: int(<n>), string("<text>"), null.
std::string describeIdForLog(const JSONRPCID& id);

}  // namespace varno
