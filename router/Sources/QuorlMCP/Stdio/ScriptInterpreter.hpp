#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// The interpreter that runs a program file which is a script: what its "#!" line names (the
// path as written, read against `folder` when relative), or, when that is env
// (`#!/usr/bin/env [options] name …`, `-S` or not), the file env finds for `name` on the PATH
// the child runs with (`path`, or a PATH the line itself sets). Such a program is only as
// trusted as that interpreter, which the program's own path does not name: a PATH an agent
// changed runs another `python3` or `node` with the same script.
//
// Reads at most the first 256 bytes of a regular file (what the kernel reads of it). None for a
// file that is no script (no "#!"), cannot be read, or whose env line finds nothing (env then
// fails and nothing runs).
std::optional<std::string> scriptInterpreter(const std::string& program,
                                             std::optional<std::string_view> path,
                                             const std::string& folder);

}  // namespace varno
