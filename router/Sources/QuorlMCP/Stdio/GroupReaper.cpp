#include "QuorlMCP/Stdio/GroupReaper.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace varno::GroupReaper {
namespace {

// More groups than one router ever has children; beyond it, groups are not watched.
constexpr int kMaxWatchedGroups = 4096;

void closeEveryDescriptorBut(int kept) {
#if defined(SYS_close_range)
  if (kept > 0) ::syscall(SYS_close_range, 0U, static_cast<unsigned>(kept - 1), 0U);
  if (::syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0U, 0U) == 0) return;
#endif
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 0; fd < (limit > 0 ? limit : 1024); ++fd) {
    if (fd != kept) ::close(fd);
  }
}

// The reaper itself, in a process forked from a possibly multi-threaded one: only system calls
// from here on, no allocation, no locks.
[[noreturn]] void runReaper(int socketFd) {
  // Out of the parent's session, so a terminal's signals to it leave the reaper alone; the
  // signals the parent blocks stay blocked.
  ::setsid();
  // The parent's descriptors go first: its standard output among them, which a reader of the
  // parent waits on until every copy is closed.
  closeEveryDescriptorBut(socketFd);
  // By the system call itself: a checking build's wrapper of prctl takes a lock that another
  // thread of the parent may have held at the fork, and would wait for it for ever.
  ::syscall(SYS_prctl, PR_SET_NAME, "varno-reaper", 0UL, 0UL, 0UL);

  pid_t groups[kMaxWatchedGroups];
  int count = 0;
  std::int32_t message = 0;
  std::size_t have = 0;
  while (true) {
    const ssize_t got =
        ::read(socketFd, reinterpret_cast<char*>(&message) + have, sizeof message - have);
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
  void start() {
    started_ = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t middle = ::fork();
    if (middle < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return;
    }
    if (middle == 0) {
      // The reaper is the middle process's child, which is left behind at once: it then belongs
      // to no process of ours.
      if (::fork() == 0) runReaper(ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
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
