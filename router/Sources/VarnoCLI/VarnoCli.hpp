#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The `varno` command-line tool: the fallback for hosts that read the skills and rules but
// cannot mount MCP tools. Tool and skill commands go through the local router; harvest uses the
// operations facade; the help commands read the installed help documents. Returns the exit
// status: 0 on success, 1 when the router or a tool reports a failure, 2 for bad usage.
int runVarnoCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The text of a tool result as the tool prints it: each text block as it is, any other block
// as compact JSON, one after another on lines of their own.
std::string resultContentText(const AnyCodable& result);

}  // namespace varno
