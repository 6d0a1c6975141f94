#include "Managers/Wiring/LoginShell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

extern char** environ;

namespace varno::LoginShell {
namespace {

using Clock = std::chrono::steady_clock;

// A login shell's PATH is a few hundred bytes; anything past this is not worth keeping.
constexpr std::size_t maximumOutput = 1 << 20;

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The shell and its process group; killed and reaped when it goes away unless it was reaped
// already, so neither a zombie nor a stray grandchild outlives a call.
class ShellProcess {
 public:
  explicit ShellProcess(pid_t pid) : pid_(pid) {}
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;
  ~ShellProcess() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // The exit status once the shell ended by itself before `deadline`; nullopt otherwise.
  std::optional<int> waitUntil(Clock::time_point deadline) {
    for (;;) {
      int status = 0;
      const auto result = ::waitpid(pid_, &status, WNOHANG);
      if (result == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (result < 0 && errno != EINTR) {
        pid_ = 0;
        return std::nullopt;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  pid_t pid_;
};

// Reads `fd` to its end; false when `deadline` passes first.
bool readToEnd(int fd, Clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd descriptor{fd, POLLIN, 0};
    const auto ready = ::poll(&descriptor, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) continue;
    const auto count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (count == 0) return true;
    if (output.size() < maximumOutput) output.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

std::optional<std::string> run(const std::string& command, std::chrono::milliseconds limit,
                               const std::filesystem::path& shell) {
  const auto deadline = Clock::now() + limit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  SpawnFileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors the application opened without close-on-exec must not leak into the shell.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  // A group of its own, so that a shell past its time is killed with everything it started.
  ::posix_spawnattr_setpgroup(attributes.get(), 0);
  ::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  auto shellPath = shell.string();
  std::string loginFlag = "-lc";
  std::string commandText = command;
  std::vector<char*> argv{shellPath.data(), loginFlag.data(), commandText.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, shellPath.c_str(), actions.get(), attributes.get(), argv.data(),
                    environ) != 0) {
    return std::nullopt;
  }
  ShellProcess process(pid);
  writeEnd.reset();

  std::string output;
  if (!readToEnd(readEnd.get(), deadline, output)) return std::nullopt;
  const auto status = process.waitUntil(deadline);
  if (!status || *status != 0) return std::nullopt;

  const auto decoded = decodeUtf8Lossy(output);
  const auto trimmed = trimWhitespaceAndNewlines(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace varno::LoginShell
