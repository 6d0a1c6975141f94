#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QuorlMCP/JSONRPCMessages.hpp"
#include "QuorlMCP/StdioRequestThreads.hpp"
#include "QuorlMCP/StdioResponseWriter.hpp"
#include "QuorlMCPOps/ChildMCPOrchestrator.hpp"
#include "QuorlMCPRouterExecutable/RouterOptions.hpp"
#include "QuorlMCPRouterExecutable/ToolAnswer.hpp"
#include "QuorlMCPStore/StoreManager.hpp"

namespace varno {

// The router's serving side: what each input line turns into, the answers to initialize,
// tools/list and tools/call, and the reload after a store change. Requests and reloads each run
// on a thread of their own and answer through the shared output as they finish, so a slow child
// never holds up the others. The store handle and the orchestrator are fixed once made and only
// read afterwards.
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

  // One line of standard input, without its line feed: dropped when not UTF-8 or blank; a
  // request starts on its own thread; a response, a notification or an undecodable line is
  // only logged.
  void handleLine(std::string_view raw);

  // Answers one request through the output, exactly once. Blocks while a child works.
  void processRequest(const JSONRPCRequest& request);

  // The answer of one tools/call (params: its params object).
  ToolAnswer callTool(const AnyCodable& params);

  // The store watcher's callback: rebuilds on a thread of its own, then tells the client that
  // its tool list changed. Each change gets its own rebuild and notification.
  void storeChanged();

 private:
  AnyCodable toolsListResult();

  const StoreManager store_;
  ChildMCPOrchestrator orchestrator_;
  StdioResponseWriter output_;
  StdioRequestThreads threads_;
};

// The initialize result: protocol "2024-11-05", tools with listChanged, the router's name.
AnyCodable routerInitializeResult();

// An id as the log line on an unexpected response writes it: int(<n>), string("<text>"), null.
std::string describeIdForLog(const JSONRPCID& id);

}  // namespace varno
