#include "QuorlMCPStore/FdIO.hpp"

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

int readSized(int fd, off_t expectedSize, std::string& out) {
  // Beyond any file worth reading in one go, the size is no guide.
  if (expectedSize < 0 || expectedSize >= (off_t{1} << 30)) return readAll(fd, out);
  // One byte more than expected, so a short read tells the end without a second call.
  const std::size_t wanted = static_cast<std::size_t>(expectedSize) + 1;
  const std::size_t start = out.size();
  out.resize(start + wanted);
  ssize_t count = 0;
  do {
    count = ::read(fd, out.data() + start, wanted);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    out.resize(start);
    return errno;
  }
  out.resize(start + static_cast<std::size_t>(count));
  if (static_cast<std::size_t>(count) < wanted) return 0;
  return readAll(fd, out);
}

void ignoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace varno
