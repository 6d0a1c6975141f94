/*
 * Starts programs with a chosen environment and piped standard streams, and can run one to its end
 * under a time limit. spawnWithPipes merges the environment, launches the program and leaves the
 * caller with our pipe ends and a pid to wait for. runToCompletion builds on it: threads feed and
 * drain the pipes while another watches the time, then the program is reaped and its wait status
 * turned into one number.
 */
#include "VarnoTestSupport/TestProgram.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "QuorlMCPStore/Process/CodeChoosingVariables.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"

extern char** environ;

namespace varno::testing {

namespace {

// This process's environment with `changes` laid over it (nullopt removes a variable), as
// NAME=value entries.
std::vector<std::string> mergedEnvironment(const EnvironmentChanges& changes) {
  // Keyed by name, so a change replaces the inherited value: A=1 with a change of A to 2 yields
  // only "A=2".
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Only the first '=' separates name from value: "A=b=c" gives A and "b=c".
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

EnvironmentChanges withoutCodeChoosingVariables(EnvironmentChanges changes) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    // try_emplace leaves an entry the caller already made as it is, whether it sets or removes the
    // variable.
    if (CodeChoosingVariables::choosesCode(name)) changes.try_emplace(name, std::nullopt);
  }
  return changes;
}

pid_t spawnWithPipes(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const EnvironmentChanges& environment, UniqueFd& input, UniqueFd& output,
                     UniqueFd& errors) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program. If it inherited the writing end
  // of its own input, it would never see that input end. The dup2 copies made for it don't carry
  // the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The program's ends close here on return. While we held a writing end of its output, reading
  // that output would never reach the end.
  UniqueFd inRead(in[0]), outWrite(out[1]), errWrite(err[1]);
  input.reset(in[1]);
  output.reset(out[0]);
  errors.reset(err[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argvText = {program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv and envp point into these strings, so the string vectors must stay unchanged until
  // posix_spawn returns.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = mergedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why errno isn't consulted.
  const int error =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  }
  return pid;
}

CompletedRun runToCompletion(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const EnvironmentChanges& environment, const std::string& input,
                             std::chrono::milliseconds wait) {
  UniqueFd in, out, err;
  const pid_t pid = spawnWithPipes(program, arguments, environment, in, out, err);
  // Input is written on a thread of its own, because a program that fills its output pipe before
  // reading all its input would otherwise block against us.
  std::thread writer([&in, input] {
    (void)writeAll(in.get(), input);
    // Closing our end is what tells the program that its input is over.
    in.reset();
  });
  CompletedRun run;
  // Standard error is drained alongside standard output, so that a full pipe on either can't stall
  // the program.
  std::thread errorReader([&] { run.errors = readAll(err); });
  std::thread killer;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  killer = std::thread([&] {
    std::unique_lock lock(doneMutex);
    // The predicate also covers a run that finishes before this wait begins, when the notification
    // would be missed.
    if (!doneChanged.wait_for(lock, wait, [&] { return done; })) ::kill(pid, SIGKILL);
  });
  run.output = readAll(out);
  errorReader.join();
  writer.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(doneMutex);
    done = true;
  }
  doneChanged.notify_all();
  killer.join();
  // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace varno::testing
