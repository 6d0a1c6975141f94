#include "VarnoMCPCore/VarnoMCPServer.hpp"

// The management build: what the application installs and registers for every agent, so it
// leaves out the tools that remove servers and delete skills.
int main() { return varno::varnoMCPMain(varno::MCPTier::management, "varno-management-mcp"); }
