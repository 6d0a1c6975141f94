#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varno {

// The folders an agent may write, as a grant reads them: the folder the router was started in
// and everything below it, and the folder a vault_inject command runs in. A folder there cannot
// be covered by any digest, since what a program takes from it by name (a module beside a
// script, `python -m`'s search, node_modules, a relative program) is whatever the agent last
// wrote. The home itself and the folders above it are no project and count as none: what runs
// from there is judged by what it names.

// `folder` (absolute) as an agent's folder, lexically normal; none when it is empty, relative,
// the home or a folder above it.
std::optional<std::string> agentsFolder(const std::string& folder);

// The router's own folder as an agent's folder (agentsFolder of this process's folder).
std::optional<std::string> routersAgentFolder();

// What a start takes code from by name.
struct CodeSources {
  // The folder it runs in (absolute).
  std::string workingFolder;
  // The program, its script's interpreter and the code files its command or arguments name
  // (absolute).
  std::vector<std::string> files;
  // Its start environment's code-choosing entries (NAME=value): a path there is a folder code is
  // loaded from (PYTHONPATH, NODE_PATH, a --require in NODE_OPTIONS…).
  std::vector<std::string> environment;
};

// The agent's folder a start takes code from, and how.
struct AgentCode {
  // The agent's folder (one of those given).
  std::string folder;
  // What of the start is there: "the folder it runs in", "the file <path>" or "<NAME>".
  std::string use;
};

// The first of `agentFolders` that `sources` takes code from: the folder it runs in is in it (or
// is it), a file is in it, or an environment entry names a path in it; none when none is. A path
// counts by where it is written and by where its links lead.
std::optional<AgentCode> codeFromAgentsFolder(const std::vector<std::string>& agentFolders,
                                              const CodeSources& sources);

}  // namespace varno
