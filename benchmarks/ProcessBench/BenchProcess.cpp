/*
 * Runs a program in a process group of its own, with pipes on its standard input and output and
 * its errors appended to a file. The constructor starts it, writeLine() and readLine() exchange
 * lines with it, and finish() closes its input, waits a while, then kills the group and reaps the
 * leader. The groups are also kept in a global table, from which a signal handler kills them if
 * the benchmark itself is ended.
 */
#include "ProcessBench/BenchProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace varno {
namespace {

std::string errnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// This process's environment with `overrides` ("NAME=value") replacing or adding entries.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  // Inherited entries that an override names are left out, because a second entry of the same name
  // would leave it to the program which one counts.
  std::vector<std::string> merged;
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view current(*entry);
    bool replaced = false;
    for (const auto& override : overrides) replaced |= nameOf(override) == nameOf(current);
    if (!replaced) merged.emplace_back(current);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

// Process groups of the programs that run now, for the termination handler. Slots hold 0 when
// free; a handful suffices, since a measurement runs one program at a time.
std::atomic<pid_t> liveGroups[8];

void rememberGroup(pid_t group) {
  for (auto& slot : liveGroups) {
    pid_t expected = 0;
    // Claims a slot only if it still holds 0. With all eight in use the group goes unrecorded, and
    // the handler will not kill it.
    if (slot.compare_exchange_strong(expected, group)) return;
  }
}

void forgetGroup(pid_t group) {
  for (auto& slot : liveGroups) {
    pid_t expected = group;
    slot.compare_exchange_strong(expected, 0);
  }
}

// Runs inside a signal handler, so it keeps to atomics, kill() and _exit(), which need no locks or
// heap. A negative id addresses the whole group, and SIGTERM (15) gives exit status 143.
extern "C" void killGroupsAndExit(int signalNumber) {
  for (auto& slot : liveGroups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
  ::_exit(128 + signalNumber);
}

// The pointers lead into the given strings, so texts must stay alive and unchanged while they are
// used. The closing null is how the spawn call finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

BenchProcess::BenchProcess(const Options& options) {
  if (options.argv.empty()) throw std::runtime_error("no program to start");
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the pipes' original descriptors out of the child; the copies that dup2
  // makes on 0 and 1 lack the flag and stay open there.
  if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe", errno));
  UniqueFd childInput(toChild[0]);
  input_.reset(toChild[1]);
  if (pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error(errnoText("pipe", errno));
  output_.reset(fromChild[0]);
  // This process's copy of the write end closes when the constructor returns. Were it kept,
  // readLine() would not see the end of the output after the program exits.
  UniqueFd childOutput(fromChild[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, childInput.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, childOutput.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, options.standardErrorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
  }
  // The child starts with no signal blocked and with default actions, whatever this process blocks
  // or ignores. Group 0 means a new group whose id is the child's own pid, so -pid_ reaches it and
  // the children that stay in it.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv = options.argv;
  std::vector<std::string> environment = mergedEnvironment(options.environment);
  auto argvPointers = pointers(argv);
  auto environmentPointers = pointers(environment);
  const int error = posix_spawnp(&pid_, argv[0].c_str(), &setup.actions, &setup.attributes,
                                 argvPointers.data(), environmentPointers.data());
  // posix_spawnp returns the error number instead of setting errno.
  if (error != 0) throw std::runtime_error(errnoText("cannot start " + argv[0], error));
  rememberGroup(pid_);
}

void BenchProcess::killProgramsOnTermination() {
  struct sigaction action {};
  action.sa_handler = killGroupsAndExit;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(signalNumber, &action, nullptr);
}

BenchProcess::~BenchProcess() { finish(); }

void BenchProcess::writeLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  if (!input_ || !writeAll(input_.get(), text)) {
    throw std::runtime_error(errnoText("writing to the program", errno));
  }
}

// Returns a line already buffered even when the deadline has passed. A timeout gives nullopt and
// leaves a partial line in buffered_ for the next call; the end of the output throws.
std::optional<std::string> BenchProcess::readLine(Clock::time_point deadline) {
  for (;;) {
    const auto end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    // Rounded up, since 0.4 ms cut to 0 would make poll() return at once and the loop spin. The
    // cap of 60000 keeps the number within an int, and a longer wait simply goes round again.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd ready{output_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(remaining, 60000)));
    if (polled < 0 && errno != EINTR) throw std::runtime_error(errnoText("poll", errno));
    if (polled <= 0) continue;
    char chunk[65536];
    const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) throw std::runtime_error(errnoText("reading from the program", errno));
    if (count == 0) throw std::runtime_error("the program closed its standard output");
    buffered_.append(chunk, static_cast<size_t>(count));
  }
}

long BenchProcess::peakResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel keeps the peak resident size in this line. From "VmHWM:  5120 kB", stol skips the
    // blanks after the six-character label and stops at the unit, giving 5120. An exited process
    // has no such line, hence -1, so ask while the program runs.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void BenchProcess::awaitExit() {
  if (pid_ <= 0 || reaped_) return;
  siginfo_t info{};
  // WNOWAIT leaves the exited child unreaped, so finish() can still kill its group and collect it.
  // There is no time limit here.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) throw std::runtime_error(errnoText("waitid", errno));
  }
}

void BenchProcess::finish(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || reaped_) return;
  // Closing the input tells a program that reads to the end that it may exit by itself.
  input_.reset();
  // Wait for the exit without reaping: while the leader is unreaped its group id stays ours,
  // so the kill below can only reach what this program started.
  const auto deadline = Clock::now() + grace;
  for (;;) {
    siginfo_t info{};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited < 0 && errno != EINTR) break;
    // With WNOHANG, waitid also returns 0 when the child is still running; si_pid, zeroed before
    // each call, tells the two apart.
    if (waited == 0 && info.si_pid == pid_) break;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(-pid_, SIGKILL);
  // Done before the reap, after which the system may give the id to another process.
  forgetGroup(pid_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Makes later calls, including the destructor's, return at once instead of signalling an id that
  // is no longer ours.
  reaped_ = true;
  output_.reset();
}

}  // namespace varno
