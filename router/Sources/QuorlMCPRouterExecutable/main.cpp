#include "QuorlMCPRouterExecutable/RouterProgram.hpp"

// The MCP router that every wired agent client starts: JSON-RPC on standard input and output,
// log lines on standard error.
int main(int argc, char** argv) { return varno::runRouterProgram(argc, argv); }
