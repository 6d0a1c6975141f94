#pragma once

#include <string_view>

namespace varno {

// Writes one diagnostic line (text plus a line feed) to standard error as one whole write.
// Standard output of the MCP programs carries only JSON-RPC, so every log goes here. Callers
// start their text with their component in brackets. Safe from any thread; a closed or broken
// standard error loses the line and nothing else.
void mcpLog(std::string_view text);

}  // namespace varno
