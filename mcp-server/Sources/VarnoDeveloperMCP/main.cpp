#include "VarnoMCPCore/VarnoMCPServer.hpp"

// The developer build: every tool, the destructive ones included. Nothing installs it; a client
// starts it directly.
int main() { return varno::varnoMCPMain(varno::MCPTier::developer, "varno-developer-mcp"); }
