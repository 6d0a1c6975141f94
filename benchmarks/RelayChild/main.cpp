// The floor of any program between a client and its server: it starts the program it is given
// and moves bytes both ways, reading nothing in them. A call through it pays the two pipe hops
// a router adds (each a wake-up after idle) and nothing else, so what a router takes beyond it
// is the router's own work.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "QuorlMCPStore/Files/FdIO.hpp"

extern char** environ;

namespace varno {
namespace {

int run(char** program) {
  ignoreSigpipe();
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program[0], &actions, nullptr, program, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  ::close(toChild[0]);
  ::close(fromChild[1]);

  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {fromChild[0], POLLIN, 0}};
  char chunk[65536];
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) {
      const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (count <= 0) {
        ::close(toChild[1]);  // the client is gone: so is the child's input
        watched[0].fd = -1;
      } else if (!writeAll(toChild[1], std::string_view(chunk, static_cast<size_t>(count)))) {
        break;
      }
    }
    if (watched[1].revents != 0) {
      const ssize_t count = ::read(fromChild[0], chunk, sizeof chunk);
      if (count <= 0) break;
      if (!writeAll(STDOUT_FILENO, std::string_view(chunk, static_cast<size_t>(count)))) break;
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace
}  // namespace varno

int main(int argc, char** argv) {
  if (argc < 2) return 2;  // usage: varno-bench-relay <program> [args …]
  return varno::run(argv + 1);
}
