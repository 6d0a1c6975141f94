#include "QuorlMCP/Stdio/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>
#include <thread>
#include <utility>

#include "QuorlMCP/Stdio/ChildProcessService.hpp"
#include "QuorlMCP/Stdio/ChildProcessState.hpp"
#include "QuorlMCP/Stdio/GroupReaper.hpp"
#include "QuorlMCP/Stdio/VforkClone.hpp"

extern char** environ;

namespace varno {
namespace {

// A /proc file's text, or nothing when it cannot be opened.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd owned(fd);
  std::string text;
  if (readAll(fd, text) != 0) return std::nullopt;
  return text;
}

// What the child reports on the error pipe when it cannot exec.
struct ChildFailure {
  int step;  // 0: chdir, 1: exec
  int error;
};

ChildProcess::Termination terminationFromStatus(int status) {
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

[[noreturn]] void throwErrno(const std::string& what) {
  throw ChildProcessSpawnError(std::error_code(errno, std::system_category()), what);
}

// A descriptor the child will move to 0, 1 or 2 must not already sit on 0 to 2 itself, or
// moving one stream could overwrite another.
UniqueFd aboveStandardStreams(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throwErrno("fcntl");
  return UniqueFd(moved);
}

struct StreamPlan {
  UniqueFd childEnd;   // moved onto 0/1/2 in the child; absent: inherit
  UniqueFd parentEnd;  // kept by the handle for pipes
};

StreamPlan planStream(ChildProcess::Stdio mode, bool childReads) {
  StreamPlan plan;
  switch (mode) {
    case ChildProcess::Stdio::inherit:
      break;
    case ChildProcess::Stdio::null: {
      const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fd < 0) throwErrno("open /dev/null");
      plan.childEnd = aboveStandardStreams(UniqueFd(fd));
      break;
    }
    case ChildProcess::Stdio::pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno("pipe");
      UniqueFd readEnd(fds[0]);
      UniqueFd writeEnd(fds[1]);
      plan.childEnd = aboveStandardStreams(childReads ? std::move(readEnd) : std::move(writeEnd));
      plan.parentEnd = childReads ? std::move(writeEnd) : std::move(readEnd);
      break;
    }
  }
  return plan;
}

// The child keeps only standard input, output and error; every descriptor from here up is ours.
constexpr int kFirstPrivateDescriptor = 3;

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls are
// allowed (other threads may have held locks, malloc's among them, at the moment of the fork).
struct Prepared {
  const char* executable = nullptr;
  std::vector<std::string> argvStorage;
  std::vector<char*> argv;
  std::vector<std::string> envStorage;
  std::vector<char*> envp;
  bool inheritEnvironment = true;
  const char* workingDirectory = nullptr;
  int streams[3] = {-1, -1, -1};
  int descriptorLimit = 1024;
};

// Code that runs in the started child, on a stack of its own and in frames that never return:
// the address sanitizer must leave no marks of them in the memory the child shares with us.
#define VARNO_CHILD_CODE __attribute__((no_sanitize_address))

VARNO_CHILD_CODE void setCloseOnExecAbove(int first, int limit) {
#if defined(SYS_close_range)
  constexpr unsigned kCloseRangeCloexec = 1U << 2;
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, kCloseRangeCloexec) == 0) {
    return;
  }
#endif
  for (int fd = first; fd < limit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] VARNO_CHILD_CODE void reportAndExit(int errorPipe, int step) {
  const ChildFailure failure{step, errno};
  ssize_t written;
  do {
    written = ::write(errorPipe, &failure, sizeof failure);
  } while (written < 0 && errno == EINTR);
  ::_exit(127);
}

// The kernel's own sigaction layout; only the default disposition is ever set through it.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

VARNO_CHILD_CODE void resetWithTheKernel(int signalNumber) {
  KernelSignalAction defaults{SIG_DFL, 0, nullptr, 0};
  ::syscall(SYS_rt_sigaction, signalNumber, &defaults, nullptr, sizeof defaults.mask);
}

// Runs in the started child, which shares this process's memory until it execs: nothing here
// may allocate, lock or change what the parent will read, beyond the error pipe.
[[noreturn]] VARNO_CHILD_CODE void runChild(const Prepared& prepared, pid_t parent, int errorPipe) {
  // Default dispositions first, with every signal still blocked: a handler of ours must never
  // run in the child, on memory it shares with us.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigemptyset(&defaults.sa_mask);
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
    // The C library refuses the two real-time signals it keeps for itself, yet a disposition
    // inherited for them (a launcher that ignores them) would pass on through exec.
    if (::sigaction(signalNumber, &defaults, nullptr) != 0) resetWithTheKernel(signalNumber);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // A group of its own, so stopping it reaches what it starts (a server run through a shell or a
  // package runner) and not only the process itself.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the line above took effect.
  if (::getppid() != parent) ::_exit(127);

  for (int target = 0; target < 3; ++target) {
    const int fd = prepared.streams[target];
    if (fd < 0) continue;
    if (::dup2(fd, target) < 0) reportAndExit(errorPipe, 1);
  }
  setCloseOnExecAbove(kFirstPrivateDescriptor, prepared.descriptorLimit);

  if (prepared.workingDirectory != nullptr && ::chdir(prepared.workingDirectory) != 0) {
    reportAndExit(errorPipe, 0);
  }
  ::execve(prepared.executable, prepared.argv.data(),
           prepared.inheritEnvironment ? environ : prepared.envp.data());
  reportAndExit(errorPipe, 1);
}

struct ChildStart {
  const Prepared* prepared;
  pid_t parent;
  int errorPipe;
};

VARNO_CHILD_CODE int childEntry(void* argument) {
  const ChildStart& start = *static_cast<const ChildStart*>(argument);
  runChild(*start.prepared, start.parent, start.errorPipe);
}

pid_t forkAndExec(const ChildProcess::Options& options, const Prepared& prepared) {
  int errorFds[2];
  if (::pipe2(errorFds, O_CLOEXEC) != 0) throwErrno("pipe");
  UniqueFd errorRead(errorFds[0]);
  UniqueFd errorWrite(errorFds[1]);

  // In this process's memory, as posix_spawn starts a program: nothing of it is copied.
  ChildStart start{&prepared, ::getpid(), errorWrite.get()};
  const pid_t pid = vforkClone(childEntry, &start);
  if (pid < 0) throwErrno("fork");

  // Also from this side, so the group exists before anyone signals it (fails harmlessly once the
  // child has already done it and exec'd).
  ::setpgid(pid, pid);
  errorWrite.reset();
  ChildFailure failure{};
  std::size_t received = 0;
  while (received < sizeof failure) {
    const ssize_t n = ::read(errorRead.get(), reinterpret_cast<char*>(&failure) + received,
                             sizeof failure - received);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  if (received == 0) return pid;  // the pipe closed on exec: the program runs

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  errno = received == sizeof failure ? failure.error : EIO;
  if (failure.step == 0 && options.workingDirectory) {
    throwErrno("chdir " + *options.workingDirectory);
  }
  throwErrno("exec " + options.executable);
}

}  // namespace

bool ChildProcess::State::reapLocked() {
  if (termination) return true;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == pid) {
    termination = terminationFromStatus(status);
  } else if (result < 0 && errno == ECHILD) {
    // Someone reaped it outside this class (SIGCHLD ignored, or a stray wait); it is gone.
    termination = Termination{false, -1};
  }
  // Reaped, its id may name another process's group soon.
  if (termination) GroupReaper::forget(pid);
  return termination.has_value();
}

void ChildProcess::State::signalLocked(int signalNumber) {
  if (termination) return;
  // The whole group; the process alone when it has left the group (setsid, say).
  if (::kill(-pid, signalNumber) != 0) ::kill(pid, signalNumber);
}

void ChildProcess::State::killGroupRemainsLocked() {
  if (termination) return;
  // Only while the leader is an unreaped zombie: its id then still names this group.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid) {
    ::kill(-pid, SIGKILL);
  }
}

void ChildProcess::prepareToSpawn() {
  // On the spawning thread, as every reaper start: the reaper starts with its signals blocked.
  ChildProcessService::instance().post([] { GroupReaper::prepare(); });
}

ChildProcess ChildProcess::spawn(const Options& options) {
  Prepared prepared;
  prepared.argvStorage.push_back(options.argument0.value_or(options.executable));
  prepared.argvStorage.insert(prepared.argvStorage.end(), options.arguments.begin(),
                              options.arguments.end());
  for (std::string& arg : prepared.argvStorage) prepared.argv.push_back(arg.data());
  prepared.executable = options.executable.c_str();
  prepared.argv.push_back(nullptr);
  if (options.environment) {
    prepared.inheritEnvironment = false;
    prepared.envStorage = *options.environment;
    for (std::string& entry : prepared.envStorage) prepared.envp.push_back(entry.data());
    prepared.envp.push_back(nullptr);
  }
  if (options.workingDirectory) prepared.workingDirectory = options.workingDirectory->c_str();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    prepared.descriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  }

  StreamPlan in = planStream(options.standardInput, true);
  StreamPlan out = planStream(options.standardOutput, false);
  StreamPlan err = planStream(options.standardError, false);
  prepared.streams[0] = in.childEnd.get();
  prepared.streams[1] = out.childEnd.get();
  prepared.streams[2] = err.childEnd.get();

  pid_t pid = -1;
  ChildProcessService::instance().run([&] {
    pid = forkAndExec(options, prepared);
    // Its group goes with this process, however this process ends.
    GroupReaper::watch(pid);
  });

  ChildProcess child;
  child.state_ = std::make_shared<State>(pid);
  child.stdin_ = std::move(in.parentEnd);
  child.stdout_ = std::move(out.parentEnd);
  child.stderr_ = std::move(err.parentEnd);
  return child;  // the child's ends close here, so end of file reaches our readers
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (state_) stop();
    state_ = std::move(other.state_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (state_) stop();
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

std::function<void(int)> ChildProcess::groupSignaller() const {
  return [state = state_](int signalNumber) {
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (!state->reapLocked()) state->signalLocked(signalNumber);
  };
}

UniqueFd ChildProcess::takeStandardInput() { return std::move(stdin_); }
UniqueFd ChildProcess::takeStandardOutput() { return std::move(stdout_); }
UniqueFd ChildProcess::takeStandardError() { return std::move(stderr_); }

bool ChildProcess::isRunning() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->reapLocked();
}

bool ChildProcess::isEndingOrEnded() {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  if (state_->reapLocked()) return true;
  // Not reaped, so the id is still this child's. The kernel marks a task PF_EXITING before it
  // closes the task's descriptors; /proc/<pid>/stat shows that flag in its ninth field, after the
  // state letter (Z or X once it is a zombie).
  const std::optional<std::string> stat =
      readSmallFile("/proc/" + std::to_string(state_->pid) + "/stat");
  if (!stat) return true;  // gone from /proc: ended
  const std::size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(stat->substr(nameEnd + 1));
  char stateLetter = 0;
  long long skipped = 0;
  unsigned long long flags = 0;
  fields >> stateLetter;
  for (int field = 4; field <= 8; ++field) fields >> skipped;  // ppid … tpgid
  fields >> flags;
  if (!fields) return false;
  constexpr unsigned long long kProcessExiting = 0x4;  // PF_EXITING
  return stateLetter == 'Z' || stateLetter == 'X' || (flags & kProcessExiting) != 0;
}

bool ChildProcess::endsWithin(std::chrono::milliseconds limit) {
  if (!state_) return true;
  UniqueFd ending;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->reapLocked()) return true;
    // Not reaped, so the id is still this child's: a descriptor of the process, readable once it
    // has ended.
    ending = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0)));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (ending) {
      pollfd entry{ending.get(), POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready > 0) return true;
      if (ready < 0 && errno == EINTR) continue;
      return false;
    }
    // A kernel without process descriptors: looked at every few milliseconds instead.
    if (!isRunning()) return true;
    if (left.count() <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ChildProcess::Termination ChildProcess::wait() {
  while (true) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->reapLocked()) return *state_->termination;
    }
    // Wait for the end without reaping, so the reap itself stays under the lock.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) < 0 &&
        errno != EINTR) {
      std::lock_guard lock(state_->mutex);
      if (!state_->reapLocked()) state_->termination = Termination{false, -1};
      return *state_->termination;
    }
  }
}

std::optional<ChildProcess::Termination> ChildProcess::termination() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->termination;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->reapLocked()) state_->signalLocked(SIGTERM);
  }
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  ChildProcessService::instance().adopt(std::move(state_),
                                        std::chrono::steady_clock::now() + grace);
}

}  // namespace varno
