#pragma once

#include <chrono>
#include <string>

#include "QuorlMCP/JSONRPCMessages.hpp"
#include "VarnoMCPCore/Harvester.hpp"
#include "VarnoMCPCore/MCPTier.hpp"
#include "VarnoMCPCore/ServerContext.hpp"

namespace varno {

// How long requests still running at end of input may take to be answered before the program
// exits without them. A client that writes its requests and closes its end still gets answers,
// while a request stuck on an unreachable server cannot keep the process alive for long.
inline constexpr std::chrono::seconds kDrainLimitAtEndOfInput{5};

// The store-management server: writes its start-up line, then reads JSON-RPC requests from
// standard input until it ends, answering each on a thread of its own. Returns true when every
// request was answered, false when some were still running after kDrainLimitAtEndOfInput (the
// caller should then end the process at once, without running static destructors under them).
bool runVarnoMCP(MCPTier tier, const std::string& serverName, Harvester& harvester);

// Answers one request with exactly one response.
void processRequest(const JSONRPCRequest& request, const ServerContext& context);

// The program entry shared by both builds: ignores SIGPIPE, runs the server with the harvester
// the build wires in, and returns the exit status.
int varnoMCPMain(MCPTier tier, const std::string& serverName);

}  // namespace varno
