/*
 * Writes whole messages to a non-blocking pipe, one at a time. A caller takes the turn, writes and
 * gives the turn back, on failure too; tryWrite() may instead hand its turn to a detached thread
 * that finishes the message. A wait for room in the pipe also watches the stop descriptor.
 */
#include "QuorlMCP/Loop/PipeWriter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "QuorlMCP/Client/MCPError.hpp"

namespace varno {

PipeWriter::PipeWriter(UniqueFd fd, std::shared_ptr<const StopSignal> stop)
    : fd_(std::move(fd)), stop_(std::move(stop)) {
  // A full pipe then answers EAGAIN instead of blocking, where the stop signal could not release
  // the writer.
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
}

bool PipeWriter::takeTurn(bool wait) {
  std::unique_lock lock(turnMutex_);
  if (busy_ && !wait) return false;
  turnFree_.wait(lock, [&] { return !busy_; });
  busy_ = true;
  return true;
}

void PipeWriter::giveTurn() {
  {
    std::lock_guard lock(turnMutex_);
    busy_ = false;
  }
  turnFree_.notify_one();
}

void PipeWriter::write(std::string_view bytes) {
  takeTurn(true);
  try {
    writeWhole(bytes);
  } catch (...) {
    giveTurn();
    throw;
  }
  giveTurn();
}

bool PipeWriter::tryWrite(std::string_view bytes,
                          std::function<void(std::exception_ptr)> onLateFailure) {
  if (!takeTurn(false)) return false;
  std::size_t written = 0;
  try {
    if (stop_->isTriggered()) throw MCPError::processNotRunning();
    for (;;) {
      const ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
      if (count >= 0) {
        written = static_cast<std::size_t>(count);
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      throw std::system_error(errno, std::system_category());
    }
  } catch (...) {
    giveTurn();
    throw;
  }
  // Nothing was taken, so the caller still holds the whole message and may send it another way.
  if (written == 0 && !bytes.empty()) {
    giveTurn();
    return false;
  }
  // If the pipe takes 65536 of 100000 bytes, the other 34464 go to `finish` below.
  if (written == bytes.size()) {
    giveTurn();
    return true;
  }
  // The message is begun, so it must be finished before any other: the turn goes with it.
  auto finish = [self = shared_from_this(), rest = std::string(bytes.substr(written)),
                 onLateFailure = std::move(onLateFailure)] {
    try {
      self->writeWhole(rest);
    } catch (...) {
      if (onLateFailure) onLateFailure(std::current_exception());
    }
    // Reached after a failure as well; otherwise later writers would wait forever.
    self->giveTurn();
  };
  // The thread gets a copy of `finish`, so the original is still whole if no thread can be
  // started.
  try {
    std::thread(finish).detach();
  } catch (const std::system_error&) {
    finish();  // no thread to be had: finish it here
  }
  return true;
}

void PipeWriter::writeWhole(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stop_->isTriggered()) throw MCPError::processNotRunning();
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) throw std::system_error(errno, std::system_category());
    // Which entry woke the poll does not matter: the loop checks the stop flag again before it
    // writes.
    pollfd entries[2] = {{fd_.get(), POLLOUT, 0}, {stop_->fd(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::system_category());
    }
  }
}

}  // namespace varno
