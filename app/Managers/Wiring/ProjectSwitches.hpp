#pragma once

#include <map>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

// A client that switches its servers off per project (Claude Code: "Disabled for this project")
// keeps the names under `projects.<project path>.disabledMcpServers` of its file. The store has
// no switch per project, so an import switches such a server off and records the projects, and
// putting routing back gives the server back to that client with its projects' lists intact.
namespace varno::ProjectSwitches {

// Server name → the projects whose list names it, sorted by path; read from the file's
// top-level object. Anything not of that shape names nothing.
std::map<std::string, std::vector<std::string>> disabledByProject(const AnyCodable& root);

// Makes each project's list name the server, adding the project or its list where missing and
// leaving every other member as it is.
void keepDisabled(AnyCodable& root, const std::string& server,
                  const std::vector<std::string>& projects);

}  // namespace varno::ProjectSwitches
