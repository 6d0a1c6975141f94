#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno::AgentFolderRecord {

// The folders routers were started in that are agents' folders, kept for every later start of
// any program that gives a child a vault value (a router started in the home, the application's
// refresh, a harvest): what an agent may write stays its own whoever starts the server. Always
// <home>/.agent/agent_folders, whatever AGENT_HOME says, so that every program reads one
// record. Each folder is followed by a NUL byte: a folder's name may hold any other byte, line
// feeds and bytes that are not UTF-8 included. Only the user can read or write it (0600); a
// link in its place is replaced, never followed.
std::filesystem::path file();

// The folders recorded, in the order they were added; none when there is no record or it
// cannot be read.
std::vector<std::string> read();

// Adds those of `folders` (absolute) not recorded yet, under the file's lock. False when the
// record could not be written.
bool add(const std::vector<std::string>& folders);

}  // namespace varno::AgentFolderRecord
