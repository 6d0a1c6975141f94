#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "QuorlMCP/Stdio/ChildProcess.hpp"

namespace varno {

// What a ChildProcess handle and the service thread share about one child. Reaping happens only
// under `mutex` and only with WNOHANG, so the process id is never used after it may have been
// reused.
struct ChildProcess::State {
  explicit State(pid_t pid) : pid(pid) {}

  const pid_t pid;
  std::mutex mutex;
  std::optional<Termination> termination;

  // Reaps the child if it has ended; true once it is reaped. Call with `mutex` held.
  bool reapLocked();
  // Sends a signal to the child's process group (the child alone when it left it) unless
  // reaped. Call with `mutex` held.
  void signalLocked(int signalNumber);
  // When the child has ended but is not reaped yet, kills what is left of its group. Call with
  // `mutex` held, right before reaping a child that was stopped.
  void killGroupRemainsLocked();
};

}  // namespace varno
