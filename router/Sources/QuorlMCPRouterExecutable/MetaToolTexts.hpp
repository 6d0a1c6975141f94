#pragma once

#include <string>
#include <vector>

#include "QuorlMCPOps/ServerListInfo.hpp"
#include "QuorlMCPStore/Ranking/SemanticSearchResult.hpp"

namespace varno {

// The answer texts of the orchestrator-backed meta-tools: short markdown an agent reads, with
// fixed headings and hints naming the next meta-tool to call.

// "- **<name>** [<STATE>] (<active|released>, <warm|cold>) — <detail by state>".
std::string formatServerLine(const ServerListInfo& server);

// search_tools with results: one block per tool, best first.
std::string searchResultsText(const std::vector<SemanticSearchResult>& results);

// search_tools without results, with a note on the listed servers whose tools cannot be
// searched in their current state (none when all are AVAILABLE).
std::string noMatchingToolsText(const std::vector<ServerListInfo>& servers);

// list_servers.
std::string serverListText(const std::vector<ServerListInfo>& servers);

// use_server and release_server.
std::string useServerText(const std::string& name, const std::vector<std::string>& toolNames);
std::string releaseServerText(const std::string& name);
// release_server of a name the session does not hold.
std::string releaseNotHeldText(const std::string& name);

}  // namespace varno
