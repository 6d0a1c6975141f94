#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/AgentFolderUse.hpp"

namespace varno {

// The folders an agent may write, as a grant reads them: the folder a router was started in and
// everything below it (its project), for that router's starts and, once recorded
// (AgentFolderRecord), for every later start of any program; and the store's skill and rule
// folders, which agents write through the management server. No digest can cover what a start
// takes from there, and no list of the ways programs load code by name is ever complete: a
// start whose texts name one holds for one request. The home itself and the folders above it
// are no project and count as none: what runs from there is judged by what it names.

// `folder` (absolute) as an agent's folder, lexically normal; none when it is empty, relative,
// the home or a folder above it.
std::optional<std::string> agentsFolder(const std::string& folder);

// The folder this process was started in, when it is an agent's: as the system names it and,
// when that differs, as the shell that started it wrote it ($PWD naming the same folder through
// a link), for an agent's text may name it either way. Empty when it is none.
std::vector<std::string> ownAgentFolders();

// The first of ownAgentFolders, when there is one.
std::optional<std::string> routersAgentFolder();

// Records ownAgentFolders for every later start (AgentFolderRecord::add). A router and Varno's
// MCP servers call it as they start: a client starts them in its project.
void recordOwnAgentFolder();

// The store's skill and rule folders and the skills mirror (skills, rules, skills-rendered), of
// the store this process uses and of <home>/.agent.
std::vector<std::string> storeAgentFolders();

// Every agent's folder a start of this process is read against: its own, the recorded ones and
// the store's, each once (agentsFolder of each). Read anew for every start.
std::vector<std::string> agentFolders();

// The texts a start is given.
struct StartPaths {
  // The folder it runs in (absolute).
  std::string workingFolder;
  // The program after the PATH lookup (absolute), when there is one.
  std::optional<std::string> program;
  // Its arguments as they will run.
  std::vector<std::string> arguments;
  // Its whole start environment (NAME=value), the entry's values and the inherited ones: all
  // but what the router sets for the child itself.
  std::vector<std::string> environment;
};

// Where a start names an agent's folder, and which folder.
struct FoundAgentFolder {
  std::string folder;
  AgentFolderUse use;

  friend bool operator==(const FoundAgentFolder&, const FoundAgentFolder&) = default;
};

// The first of `folders` that `start` names, whether or not a known convention loads code from
// there: its program (by where it is written and where its links lead), the folder it runs in,
// each of its arguments and each value of its environment, each read as text
// (StartTextReading: every form of each folder at a path boundary, and every path there that
// leads into one through a link). None when it names none.
std::optional<FoundAgentFolder> findAgentFolder(const std::vector<std::string>& folders,
                                                const StartPaths& start);

// The same for one folder.
std::optional<AgentFolderUse> agentFolderUse(const std::string& agentFolder,
                                             const StartPaths& start);

}  // namespace varno
