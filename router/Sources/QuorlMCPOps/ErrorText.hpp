#pragma once

#include <exception>
#include <string>

namespace varno {

// The text an error shows to a caller, a log line or the call log: always the error's own
// message (for MCPError its description, e.g. "MCP connection failed: …"), never a generic
// platform sentence.
inline std::string errorText(const std::exception& error) { return error.what(); }

}  // namespace varno
