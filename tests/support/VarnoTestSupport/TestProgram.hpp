#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno::testing {

// Starts a program over three pipes (our ends come back in `input`, `output` and `errors`)
// with default handling of SIGPIPE, SIGINT and SIGTERM and an empty signal mask, whatever the
// test runner set. Throws when it cannot be started.
pid_t spawnWithPipes(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const EnvironmentChanges& environment, UniqueFd& input, UniqueFd& output,
                     UniqueFd& errors);

// `changes` with every variable of this process's environment that chooses code
// (CodeChoosingVariables: PYENV_ROOT, PIP_*… that a developer's or CI's shell may set) removed,
// unless `changes` names it: a program started so runs, and asks, as on any machine.
EnvironmentChanges withoutCodeChoosingVariables(EnvironmentChanges changes = {});

// A program run to its end with some input.
struct CompletedRun {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  std::string errors;
};

// Runs a program with `input` on its standard input until it ends; it is killed when it runs
// longer than `wait`.
CompletedRun runToCompletion(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const EnvironmentChanges& environment, const std::string& input = {},
                             std::chrono::milliseconds wait = std::chrono::seconds(60));

}  // namespace varno::testing
