#include "QuorlMCP/Stdio/GroupReaper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "QuorlMCP/Stdio/VforkClone.hpp"

extern char** environ;

namespace varno::GroupReaper {
namespace {

// More groups than one router ever has children; beyond it, groups are not watched.
constexpr int kMaxWatchedGroups = 4096;

// How the program is run as the reaper: this argument alone, its socket on this descriptor.
constexpr const char* kReaperArgument = "--varno-group-reaper";
constexpr const char* kReaperName = "varno-reaper";
constexpr int kReaperSocket = 3;

// Code that runs in the started process before it execs, on memory it shares with this one.
#define VARNO_CHILD_CODE __attribute__((no_sanitize_address))

VARNO_CHILD_CODE void closeEveryDescriptorFrom(int first) {
#if defined(SYS_close_range)
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
#endif
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = first; fd < (limit > 0 ? limit : 1024); ++fd) ::close(fd);
}

// The reaper itself: only system calls, no allocation, no locks.
[[noreturn]] void runReaper(int socketFd) {
  // Out of the parent's session, so a terminal's signals to it leave the reaper alone; the
  // signals its starter blocked stay blocked.
  ::setsid();
  // Nothing of the parent's: its standard output among them, which a reader of the parent waits
  // on until every copy is closed.
  if (socketFd != 0) ::dup2(socketFd, 0);
  closeEveryDescriptorFrom(1);
  ::syscall(SYS_prctl, PR_SET_NAME, kReaperName, 0UL, 0UL, 0UL);

  pid_t groups[kMaxWatchedGroups];
  int count = 0;
  std::int32_t message = 0;
  std::size_t have = 0;
  while (true) {
    const ssize_t got = ::read(0, reinterpret_cast<char*>(&message) + have, sizeof message - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    if (have < sizeof message) continue;
    have = 0;
    if (message > 0) {
      if (count < kMaxWatchedGroups) groups[count++] = message;
    } else if (message < 0) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == -message) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

bool isStreamSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Every program that can start children carries this: run with kReaperArgument, it becomes the
// reaper before anything of the program itself runs (first among its constructors, before its
// main and its static objects; the C library hands constructors the arguments). The reaper is
// the child of this short-lived process, left behind at once: it then belongs to no process of
// the one that started it, which never waits for it among its children.
__attribute__((constructor(101))) void becomeTheReaperWhenAsked(int argc, char** argv, char**) {
  if (argc != 2 || argv == nullptr || std::strcmp(argv[1], kReaperArgument) != 0) return;
  if (!isStreamSocket(kReaperSocket)) ::_exit(2);
  const pid_t reaper = ::fork();
  if (reaper == 0) runReaper(kReaperSocket);
  ::_exit(reaper < 0 ? 1 : 0);
}

struct ReaperStart {
  int socketFd;
  char* const* argv;
};

// Between the start and exec, in memory shared with the starter: only system calls.
VARNO_CHILD_CODE int execReaper(void* argument) {
  const ReaperStart& start = *static_cast<const ReaperStart*>(argument);
  // Its end of the socket on the agreed descriptor, kept open across exec; standard streams
  // on /dev/null, so nothing it loads writes into the starter's output.
  if (start.socketFd == kReaperSocket) {
    ::fcntl(kReaperSocket, F_SETFD, 0);
  } else if (::dup2(start.socketFd, kReaperSocket) < 0) {
    ::_exit(127);
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) ::_exit(127);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  closeEveryDescriptorFrom(kReaperSocket + 1);
  // The program this process runs, whatever its path now: a new image with memory of its own.
  ::execve("/proc/self/exe", start.argv, environ);
  ::_exit(127);
}

class Reaper {
 public:
  void prepare() {
    std::lock_guard lock(mutex_);
    if (!started_) start();
  }

  // `startIfNeeded`: only a group to watch is worth starting a reaper for.
  void send(std::int32_t message, bool startIfNeeded) {
    std::lock_guard lock(mutex_);
    if (!started_ && startIfNeeded) start();
    if (fd_ < 0) return;
    // A reaper that has gone (killed by hand) only means nobody cleans up at the end.
    ssize_t sent;
    do {
      sent = ::send(fd_, &message, sizeof message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
  }

 private:
  // The reaper runs the program again in its own memory, rather than as a fork of this process:
  // a fork would share every page this process has (a router's catalogue, tens of megabytes)
  // until one side writes it, and each write would then copy the page, for as long as the
  // reaper lives.
  void start() {
    started_ = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    char* const argv[] = {const_cast<char*>(kReaperName), const_cast<char*>(kReaperArgument),
                          nullptr};
    ReaperStart reaperStart{ends[1], argv};
    const pid_t middle = vforkClone(execReaper, &reaperStart);
    ::close(ends[1]);
    int status = 0;
    pid_t waited = -1;
    if (middle > 0) {
      do {
        waited = ::waitpid(middle, &status, 0);
      } while (waited < 0 && errno == EINTR);
    }
    // It ends at once, once the reaper runs; anything else (the program could not be run again,
    // say) leaves no reaper.
    if (waited != middle || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ::close(ends[0]);
      return;
    }
    fd_ = ends[0];
  }

  std::mutex mutex_;
  bool started_ = false;
  int fd_ = -1;
};

// Its socket is never closed: it must stay open until the process itself has gone.
Reaper& reaper() {
  static Reaper instance;
  return instance;
}

}  // namespace

void watch(pid_t group) {
  if (group > 0) reaper().send(static_cast<std::int32_t>(group), true);
}

void prepare() { reaper().prepare(); }

void forget(pid_t group) {
  if (group > 0) reaper().send(-static_cast<std::int32_t>(group), false);
}

}  // namespace varno::GroupReaper
