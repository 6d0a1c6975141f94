#include "QuorlMCP/Stdio/VforkClone.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>

namespace varno {
namespace {

// Room for the few frames of an entry until it execs.
constexpr std::size_t kStackBytes = 256 * 1024;

}  // namespace

pid_t vforkClone(int (*entry)(void*), void* argument) {
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // Every signal blocked meanwhile: a handler of ours must never run in the new process, on memory
  // it shares with us. The entry unblocks what its program should receive.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(entry, static_cast<char*>(stack) + kStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, argument);
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, kStackBytes);
  errno = cloneError;
  return pid;
}

}  // namespace varno
