#pragma once

#include <chrono>

#include "QuorlMCP/Stdio/StdioRequestThreads.hpp"  // kDrainLimitAtEndOfInput

namespace varno {

// How long stopped children may take to exit before the router ends without waiting further.
inline constexpr std::chrono::milliseconds kChildExitLimit{2500};

// The whole router process: options, start-up (catalogue load, store watcher, signals), the
// input loop, and shutdown on end of input, a read error, SIGINT or SIGTERM. Returns the exit
// status (always 0); may end the process itself when requests are still running at the end.
int runRouterProgram(int argc, char** argv);

}  // namespace varno
