/*
 * Waits in poll() on a pipe and a stop descriptor together, and passes each chunk read to a
 * callback until the pipe ends or the stop fires.
 */
#include "QuorlMCP/Loop/PipeReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace varno {

bool readPipeUntilEnd(int fd, const StopSignal& stop,
                      const std::function<void(std::string_view)>& onBytes) {
  std::vector<char> buffer(65536);
  while (true) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    // Checked before the read, so a stop wins even when bytes are waiting.
    if (entries[1].revents != 0) return false;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      onBytes(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR && errno != EAGAIN) {
      return true;
    }
  }
}

}  // namespace varno
