#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace varno::LoginShell {

// Runs `<shell> -lc <command>` as the user's login shell would, to learn what the user's own
// start-up files set up (the PATH, above all). The command is a fixed text of the caller's,
// never built from outside input. Standard input is /dev/null, so a start-up file that asks
// for input cannot stall; standard error is discarded. A shell that is still running after
// `limit` is killed together with everything it started.
//
// Gives the output decoded as UTF-8 (invalid sequences replaced) and trimmed of white space
// and line breaks; nullopt when the shell cannot start, exits with a non-zero status or by a
// signal, runs past `limit`, or prints nothing.
std::optional<std::string> run(const std::string& command,
                               std::chrono::milliseconds limit = std::chrono::seconds(5),
                               const std::filesystem::path& shell = "/bin/zsh");

}  // namespace varno::LoginShell
