#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The file that `/usr/bin/env <command>` would run in a child with `environment`, found the way
// env finds it (execvp: a command with a slash is taken as it is, otherwise the PATH of that
// environment is searched in order, an empty entry meaning the working folder, and an entry
// that is not an executable regular file is passed over). Starting that file directly spares the
// child a second exec and env's own start-up.
//
// Nothing when env itself must decide: the command is empty, starts with "-" (an option of
// env's) or holds "=" (a variable env would set), the environment has no PATH, no entry of the
// PATH holds it, or a PATH entry cannot be looked at for another reason than its absence or a
// missing right. env's own run then gives its own result and texts.
std::optional<std::string> programOnPath(const std::string& command,
                                         const std::vector<std::string>& environment);
// The same with the environment's PATH value (none: it has none). Each call is one lookup
// (WorkCounters::countProgramLookup).
std::optional<std::string> programOnSearchPath(const std::string& command,
                                               std::optional<std::string_view> path);

}  // namespace varno
