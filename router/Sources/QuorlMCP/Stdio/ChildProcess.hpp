#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno {

// A child could not be started: what() is "<what>: <system description>" and code() the errno
// of the failing step (fork, chdir or exec), so callers can build their own text from
// code().message().
class ChildProcessSpawnError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// One child process, owned: it is always reaped, and it dies with this process.
//
// Each child leads a process group of its own; stopping it signals the whole group, and when a
// stopped child has ended, whatever it started that still runs is killed.
//
// Children start with an empty signal mask and every signal at its default disposition (a
// parent that ignores SIGPIPE does not pass that on), see only descriptors 0 to 2 (every other
// descriptor is close-on-exec in the child), and get SIGKILL when this process dies. Spawning
// runs on one long-lived thread of the process, because the kernel ties the parent-death signal
// to the thread that forked, not the process.
//
// Destroying a handle whose child still runs stops it as stop() does, in the background.
class ChildProcess {
 public:
  enum class Stdio { inherit, pipe, null };

  struct Options {
    std::string executable;  // a path (relative ones from the working folder); no PATH lookup
    std::vector<std::string> arguments;    // after argv[0]
    std::optional<std::string> argument0;  // argv[0]; absent: the executable
    // "NAME=value" entries; absent means this process's environment.
    std::optional<std::vector<std::string>> environment;
    std::optional<std::string> workingDirectory;  // absent: this process's
    Stdio standardInput = Stdio::pipe;
    Stdio standardOutput = Stdio::pipe;
    Stdio standardError = Stdio::pipe;
  };

  // How the child ended: its exit status, or the signal that ended it.
  struct Termination {
    bool signaled = false;
    int code = 0;  // exit status, or signal number
    bool operator==(const Termination&) const = default;
  };

  // Readies what the first spawn needs (the spawning thread, the reaper of the children's
  // groups) in the background, so a process that expects to start children soon does not start
  // them on its first child's time. Returns at once.
  static void prepareToSpawn();

  // Starts the child; throws ChildProcessSpawnError when it cannot run (for example a missing
  // executable or working directory).
  static ChildProcess spawn(const Options& options);

  ChildProcess() = default;  // an empty handle
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const;

  // Sends `signalNumber` to the child's group from any thread, for as long as the returned
  // function lives, and never once the child has been reaped (its id may then name another).
  std::function<void(int signalNumber)> groupSignaller() const;

  // Our ends of the pipes asked for in Options (empty otherwise), close-on-exec. Take them once.
  UniqueFd takeStandardInput();
  UniqueFd takeStandardOutput();
  UniqueFd takeStandardError();

  // Whether the child still runs; reaps it when it has ended. Never blocks.
  bool isRunning();

  // Whether the child has ended or has begun to end: a process that is exiting closes its
  // descriptors before it can be reaped, so a write that fails with EPIPE in that window is told
  // apart from one to a child that closed its input and runs on. Never blocks.
  bool isEndingOrEnded();

  // Waits at most `limit` for the child to end; true when it has ended.
  bool endsWithin(std::chrono::milliseconds limit);

  // Blocks until the child ends, reaps it and returns how it ended.
  Termination wait();

  // How it ended, once reaped.
  std::optional<Termination> termination() const;

  // Stops the child without waiting: SIGTERM now when it still runs, SIGKILL when it is still
  // running after `grace` (checked every 50 ms), and a reap in the background in any case. The
  // handle is empty afterwards.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  // Whether the handle holds a child (false after a move or stop()).
  explicit operator bool() const { return state_ != nullptr; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace varno
