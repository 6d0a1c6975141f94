/*
 * Moves bytes through raw file descriptors so that callers need not handle interrupted or partial
 * transfers themselves.
 */
#include "QuorlMCPStore/Files/FdIO.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace varno {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write drops only the bytes the kernel took: 10 written of 25 leaves a view of the
    // last 15 for the next turn.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int readAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    out.append(buffer, static_cast<std::size_t>(count));
  }
}

void ignoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace varno
