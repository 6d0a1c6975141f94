/*
 * Writes to a non-blocking descriptor and, when it is full, polls it together with the stop
 * signal's, so a stop can end the wait.
 */
#include "QuorlMCP/PipeWriter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "QuorlMCP/MCPError.hpp"

namespace varno {

PipeWriter::PipeWriter(UniqueFd fd, std::shared_ptr<const StopSignal> stop)
    : fd_(std::move(fd)), stop_(std::move(stop)) {
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  // Without O_NONBLOCK a full pipe would block inside write(), out of the stop signal's reach.
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
}

void PipeWriter::write(std::string_view bytes) {
  std::lock_guard lock(writeMutex_);
  while (!bytes.empty()) {
    // Looked at before every attempt, so a stop can end a message partway through.
    if (stop_->isTriggered()) throw MCPError::processNotRunning();
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) throw std::system_error(errno, std::system_category());
    // Which entry woke the poll is not examined: the next round's stop check or write() finds out.
    pollfd entries[2] = {{fd_.get(), POLLOUT, 0}, {stop_->fd(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::system_category());
    }
  }
}

}  // namespace varno
