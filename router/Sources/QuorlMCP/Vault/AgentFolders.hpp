#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/AgentFolderUse.hpp"

namespace varno {

// The folder an agent may write, as a grant reads it: the folder the router was started in and
// everything below it (its project). No digest can cover what a start takes from there, and no
// list of the ways programs load code by name is ever complete: a start given any path there
// holds for one request. The home itself and the folders above it are no project and count as
// none: what runs from there is judged by what it names.

// `folder` (absolute) as an agent's folder, lexically normal; none when it is empty, relative,
// the home or a folder above it.
std::optional<std::string> agentsFolder(const std::string& folder);

// The router's own folder as an agent's folder (agentsFolder of this process's folder).
std::optional<std::string> routersAgentFolder();

// Every path a start is given.
struct StartPaths {
  // The folder it runs in (absolute).
  std::string workingFolder;
  // The program after the PATH lookup (absolute), when there is one.
  std::optional<std::string> program;
  // Its arguments as they will run.
  std::vector<std::string> arguments;
  // The PATH it runs with.
  std::optional<std::string> path;
  // Its start environment's entries (NAME=value) of the variables known to choose code
  // (StartEnvironment::codeChoosingEntries).
  std::vector<std::string> codeChoosing;
};

// The first path of `start` in `agentFolder`, whether or not a known convention loads code from
// there: its program, the folder it runs in, each word of its arguments read as a path (as
// written when absolute, `~` and `~/…` as the home's, else against the folder it runs in, and
// for a word with "=" (an option "--name=value") the part after it read the same way), each
// entry of its PATH (an empty one is the folder it runs in) and each word of the variables that
// choose code (split at ":", "=", blanks, "," and ";"). A path counts by where it is written
// and by where its links lead. None when no path is there.
std::optional<AgentFolderUse> agentFolderUse(const std::string& agentFolder,
                                             const StartPaths& start);

}  // namespace varno
